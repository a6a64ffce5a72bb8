#pragma once
// What a user hears: the real Orca and the real speech-dispatcher beside the
// test's windows, with a recording output module in place of a voice.
//
// A gui test program registered with vorlent_orca_tests() (tests/CMakeLists.txt)
// runs under tests/support/with_orca: its own Xvfb display, session bus,
// accessibility bus, speech-dispatcher and Orca. The program's speech reaches
// the same speech-dispatcher as Orca's (SPEECHD_ADDRESS), so each message
// takes its time and is queued or cut as with a real voice (60 ms a
// character, at least 0.5 s). Cases over the main window take the fixture
// of tests/support/heard_window.h, which says where a case goes. In a case:
//
//   OrcaSession orca;                        // fails the case outside the session
//   ... build and show the window ...
//   ASSERT_TRUE(orca.focus(frame));          // as a window manager gives it
//   ASSERT_TRUE(orca.wait_heard(kOrca, "Vorlent"));   // Orca read the window
//   double t = orca.now();
//   orca.type(GDK_KEY_Down);                 // a real key, through the X server
//   EXPECT_TRUE(orca.wait_heard(kOrca, "第1批2", t));  // heard to its end
//   EXPECT_TRUE(orca.heard_once(kProgram, "共 5 条评论", t));
//   EXPECT_TRUE(orca.never_cut(t, kProgram));
//
// Every wait runs the event loop (Orca asks the program's accessibility tree
// while it speaks) and is bounded; a failure prints what was heard since the
// given time (speaker, text, whole or cut, times) and the tail of Orca's
// debug log, which tells why Orca skipped an event. Times are seconds of the
// monotonic clock, as now() gives them. Texts are matched as parts.
#include <gtest/gtest.h>

#include <ios>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class wxTopLevelWindow;

namespace vorlent::testing {

inline constexpr const char* kOrca = "orca";
inline constexpr const char* kProgram = "program";

struct Utterance {
  std::string speaker;  // kOrca or kProgram
  std::string kind;     // "text", or "char"/"key"/"icon" for Orca's key echo
  std::string text;
  double begin = 0;
  double end = -1;  // -1 while it is spoken
  bool cut = false;
  // The voice it was spoken in, as the daemon handed it to the recording
  // module: the module, the language ("zh", "en-US"), rate, pitch and
  // volume on SSIP's scales, the synthesis voice (empty for none).
  std::string module;
  std::string language;
  std::optional<int> rate, pitch, volume;
  std::string voice;
  bool whole() const { return end >= 0 && !cut; }
  bool spoken() const { return end < 0; }
};

class OrcaSession {
 public:
  // Default wait, ms: generous, for a loaded machine.
  static constexpr int kWaitMs = 20000;

  OrcaSession();
  ~OrcaSession();
  OrcaSession(const OrcaSession&) = delete;
  OrcaSession& operator=(const OrcaSession&) = delete;

  // False (and the case failed) outside with_orca.
  bool in_session() const { return !record_.empty(); }
  static double now();

  // Gives `window` the X input focus, as a window manager would, and waits
  // until GTK has it. Orca then reads the window and its focused control.
  ::testing::AssertionResult focus(wxTopLevelWindow* window);
  // From the next text on, both voices speak at a real voice's pace (about
  // 0.35 s a Chinese character), so that lateness shows; a case about
  // content alone keeps the faster default.
  void speak_at_real_pace();
  // How long the recording voice takes for `text`, a part of a text heard
  // whole, at that pace.
  static double seconds_at_real_pace(const std::string& text);
  // A real key press and release through the X server (XTest), to the window
  // with the input focus; `modifiers` as in gui_keys.h. Returns once GTK has
  // taken in every press and release sent; the case fails if it never does.
  void type(unsigned keysym, int modifiers = 0);

  // Everything begun at or after `since`, in order of beginning.
  std::vector<Utterance> heard(double since = 0) const;
  // Waits until `speaker` has said a text containing `part`, begun at or
  // after `since`, to its end.
  ::testing::AssertionResult wait_heard(const std::string& speaker, const std::string& part,
                                        double since = 0, int timeout_ms = kWaitMs);
  // Waits until `speaker` has begun a text containing `part` (begun at or
  // after `since`), whether or not it is still spoken.
  ::testing::AssertionResult wait_begun(const std::string& speaker, const std::string& part,
                                        double since = 0, int timeout_ms = kWaitMs);
  // Waits until nothing is spoken and nothing began for `quiet_ms`, and
  // Orca has taken every event it queued: behind on its events, Orca is
  // silent a while and then acts on old ones, after a key the case sends.
  ::testing::AssertionResult wait_quiet(int quiet_ms = 1000, int timeout_ms = kWaitMs);
  // Once heard, and after the speech has gone quiet: `part` said by
  // `speaker` exactly once since `since`, to its end. A beginning of it
  // that Orca's speech cut (the program yields to Orca and says it again
  // after) is no hearing.
  ::testing::AssertionResult heard_once(const std::string& speaker, const std::string& part,
                                        double since = 0);
  // The same, `times` times, every one whole (0: never, once quiet).
  ::testing::AssertionResult heard_times(const std::string& speaker, const std::string& part, int times,
                                         double since = 0);
  // After the speech has gone quiet: nothing said since `since` (by
  // `speaker`, or by anyone) was cut off, but for a text of ours that Orca's
  // speech cut (the program yields and says it again if it is still
  // current). Orca cuts its own speech at each key: wait_quiet() before the
  // key.
  ::testing::AssertionResult never_cut(double since = 0, const std::string& speaker = "");
  // `part` by `speaker` was heard whole and began only after a text
  // containing `before` (by anyone) had ended or been cut.
  ::testing::AssertionResult heard_in_full_after(const std::string& speaker, const std::string& part,
                                                 const std::string& before, double since = 0);

  // When Orca handed a text containing `part` to speech-dispatcher (its
  // debug log), at or after `since`, on now()'s clock; -1 when it did not.
  // Its begin in the record less this is how long it was held back.
  double orca_asked(const std::string& part, double since) const;
  // When Orca's debug log first has a line with `marker` and then `part`
  // (an event it queued: "Queueing object:state-changed:focused [table"),
  // at or after `since`, on now()'s clock; -1 when it has none.
  double orca_logged(const std::string& marker, const std::string& part, double since) const;
  // Waits until Orca has begun a text containing `part` after `since`: when
  // it began; -1 when it did not within the bound.
  double orca_began(const std::string& part, double since);
  // How long that text waited between Orca asking for it and its beginning;
  // none when either is missing.
  std::optional<double> orca_held_back(const std::string& part, double since);

  // Gives Orca's default profile `voice` as its default voice (the JSON
  // Orca writes: "rate", "average-pitch", "gain", "family") and, when not
  // empty, `module` as its synthesizer, in Orca's settings file, as Orca's
  // preferences write them; the file is put back when the session ends.
  // Orca itself reads it only at its start; the program follows it.
  ::testing::AssertionResult set_orca_voice(const std::string& voice, const std::string& module = "");

  // Orca's resident memory now, in KiB; -1 once Orca is gone.
  long orca_resident_kib() const;

  // What was heard since `since`, one line each, and the tail of Orca's log.
  std::string report(double since = 0) const;

 private:
  ::testing::AssertionResult fail(const std::string& what, double since) const;
  // The first line of Orca's log at or after `since` with `marker` and then
  // `part` (in the text after the marker with its tags taken out, when
  // `without_tags`): when, on now()'s clock; -1 when none.
  double logged(const std::string& marker, const std::string& part, double since, bool without_tags) const;
  // Orca has dequeued every event it queued and is done with the last (its
  // debug log), or keeps no log.
  bool orca_caught_up() const;
  // A text of the program cut as Orca's speech began.
  static bool yielded(const Utterance& cut, const std::vector<Utterance>& all);

  std::string record_;
  // What heard() has read of the record so far.
  mutable std::streamoff record_read_ = 0;
  mutable std::vector<Utterance> heard_;
  mutable std::map<std::pair<std::string, long>, size_t> open_;  // (speaker, id) -> index
  std::string orca_debug_;
  // What orca_caught_up() has read of Orca's log, the events it counts
  // still queued, and whether Orca is still at one it took.
  mutable std::streamoff orca_log_read_ = 0;
  mutable long orca_queued_ = 0;
  mutable bool orca_processing_ = false;
  std::string orca_pid_;
  std::string orca_prefs_;
  std::optional<std::string> orca_settings_;  // as they were before set_orca_voice()
  void* display_ = nullptr;  // the test's own X connection for XTest
};

}  // namespace vorlent::testing
