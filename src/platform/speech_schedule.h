#pragma once
// When each of the program's texts is spoken, as plain state. The program
// speaks beside the screen reader, and a text that waits goes stale, so the
// rules follow the user as the screen reader's own speech does:
//
// - A status is the state of its window: a newer status of that window
//   replaces one still waiting and cuts one being said; the window's result
//   or its closing drops what it has waiting. While another of the program's
//   windows is the one the user is in, a window's statuses wait and are said
//   once it is back, if still current: a status is never read over another
//   window, and a window active for a moment changes nothing.
// - A result is the outcome of an event: said once, in turn, whichever
//   window is in front, never pushed out by chatter. What drops it: a key,
//   its own window's closing, an interrupting text, silence, the service
//   going absent, and the bound when only results wait.
// - The screen reader goes first: ours goes at a priority its speech cuts and
//   waits behind, so a window's title or the row a key moved to is never
//   held back; a status still current or a result it cut is said again
//   after it, whole.
// - Chatter (danmaku read aloud) yields to everything: it goes only when
//   nothing else waits, and only its newest few wait; what the screen reader
//   cuts of it is gone.
// - A key the user presses cuts what is being said and drops what waits, so
//   that the screen reader answers the key at once.
// - An interrupting text (the answer to a key of ours) cuts all speech, the
//   screen reader's too.
//
// One text is in the speech service at a time; the service's own queue would
// hold it behind everything else without end. No lock: its owner guards it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vorlent::platform {

enum class SpeechKind { status, result, chatter, interrupting };

// The window a text belongs to; 0 for none (a text of the program as a whole).
using SpeechSource = std::uintptr_t;

// The service's priorities that the program uses.
enum class SpeechPriority { important, message, text };

struct SpeechOutgoing {
  std::string text;
  SpeechPriority priority = SpeechPriority::message;
  // Everyone's speech is cut first (an interrupting text).
  bool cut_everyone = false;
};

class SpeechSchedule {
 public:
  // The newest few danmaku wait; older ones were never current anyway.
  static constexpr std::size_t kChatterLimit = 3;
  // A bound the program's texts never reach in use.
  static constexpr std::size_t kWaitingLimit = 32;
  // How often the screen reader may cut one text of ours while it is said,
  // or before it was heard in part (each of the reader's texts in a row
  // takes away one of ours waiting behind it, and a moment of quiet between
  // two of them lets one of ours begin). Then a status is dropped (the
  // reader keeps talking over it) and a result goes at a priority the
  // reader's speech waits behind, so that it is heard.
  static constexpr int kCutLimit = 3;
  static constexpr int kUnheardCutLimit = 16;

  void ask(std::string text, SpeechKind kind, SpeechSource source = 0);
  // A key in any of the program's windows.
  void key_pressed();
  // `active` is now the window the user is in: the other windows' statuses
  // wait for their own window (what is being said goes on).
  void window_changed(SpeechSource active);
  void window_closed(SpeechSource source);
  // The window's result is said elsewhere (a box, its title, the focused
  // control): the statuses it had waiting are stale.
  void result_elsewhere(SpeechSource source);
  // Everything goes (silence).
  void clear();

  // The sender's side. What is in the service has gone stale: cancel it and
  // tell cancelled() once the service has.
  bool cancel_due() const { return in_flight_ != Flight::none && stale_; }
  void cancelled();
  // The next text to send, when nothing is in the service; it counts as in
  // the service from here on.
  std::optional<SpeechOutgoing> next();
  // The service's id for what next() gave; no value when it refused it.
  void sent(std::optional<std::uint64_t> id);
  // What next() gave never reached the service (the connection went as it
  // was sent): it waits again, in its place, once.
  void unsent();
  // The service ended message `id`, or cancelled it (`cut`) for someone
  // else's speech: not for ours, which goes through cancelled(). True when
  // it was ours in the service, so that the next may go.
  bool finished(std::uint64_t id, bool cut = false);
  // Message `id` has been said long enough to be heard in part: a cut from
  // here on counts as one while it was said.
  void heard_in_part(std::uint64_t id);
  // The service is gone, or never told the end: nothing is in it.
  void forget_in_flight();

  bool in_flight() const { return in_flight_ != Flight::none; }
  bool in_flight(std::uint64_t id) const { return in_flight_ == Flight::sent && id == id_; }
  std::size_t waiting() const { return waiting_.size() + chatter_.size() + (urgent_ ? 1 : 0); }
  // Results and statuses dropped for the bound (never for chatter).
  std::size_t overflow_drops() const { return overflow_drops_; }

 private:
  struct Entry {
    std::string text;
    SpeechKind kind;
    SpeechSource source;
    int cuts = 0;          // times the screen reader cut it while it was said
    int unheard_cuts = 0;  // and before it was heard in part
    bool heard = false;
    bool resent = false;  // it went back once for a connection that went
  };
  enum class Flight { none, sending, sent };

  void drop_waiting_of(SpeechSource source, bool statuses_only);
  void say_again();
  // Past the bound the oldest status goes first: a result is news, a status
  // only state.
  void keep_bound();
  // A status of a window the user is not in waits for it.
  bool held(const Entry& e) const {
    return e.kind == SpeechKind::status && e.source != 0 && active_ != 0 && e.source != active_;
  }
  static bool cut_too_often(const Entry& e) { return e.cuts >= kCutLimit || e.unheard_cuts >= kUnheardCutLimit; }
  void mark_stale_if(bool condition) { stale_ = stale_ || (in_flight_ != Flight::none && condition); }
  bool flying(SpeechKind kind) const { return in_flight_ != Flight::none && flight_.kind == kind; }

  std::optional<Entry> urgent_;
  std::deque<Entry> waiting_;  // statuses and results, in turn
  std::deque<std::string> chatter_;
  Flight in_flight_ = Flight::none;
  // What is in the service, kept to be said again when the reader cuts it.
  Entry flight_{"", SpeechKind::result, 0};
  std::uint64_t id_ = 0;
  SpeechSource active_ = 0;  // the window the user is in; 0 when not known
  bool stale_ = false;
  std::size_t overflow_drops_ = 0;
};

}  // namespace vorlent::platform
