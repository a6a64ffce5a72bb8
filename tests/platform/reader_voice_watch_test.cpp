// The running Orca found where it runs, and its voice followed by the
// program's speech: Orca here is a process of this user named as Orca is,
// with the environment and command line a real one has, so that the program
// finds it in /proc as it finds Orca; its settings file is the one this test
// writes. The program speaks to a stand-in daemon, which records each text
// with the settings of its connection.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/reader_voice_watch.h"
#include "platform/screen_reader.h"
#include "support/captured_log.h"
#include "support/own_display.h"
#include "support/ssip_stand_in.h"
#include "support/stand_in_orca.h"
#include "support/temp_folder.h"

using namespace vorlent::platform;
using vorlent::testing::CapturedLog;
using vorlent::testing::count_of;
using vorlent::testing::SsipStandIn;
using vorlent::testing::StandInOrca;
using vorlent::testing::TempFolder;
using Clock = std::chrono::steady_clock;

namespace {

bool wait_for(const std::function<bool()>& done, int ms = 15000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Another X display than the test's.
std::string other_display() { return env_or_empty("DISPLAY") + "-elsewhere"; }

// The environment of an Orca on the test's own display.
std::map<std::string, std::string> on_our_display(std::map<std::string, std::string> env) {
  env["DISPLAY"] = env_or_empty("DISPLAY");
  if (const std::string w = env_or_empty("WAYLAND_DISPLAY"); !w.empty()) env["WAYLAND_DISPLAY"] = w;
  return env;
}

bool orca_on_our_display() {
  return find_orca(env_or_empty("DISPLAY"), env_or_empty("WAYLAND_DISPLAY")).has_value();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // Beside it and renamed over it, as a file that is never seen half written.
  const auto part = path.string() + ".part";
  std::ofstream(part, std::ios::trunc) << text;
  std::filesystem::rename(part, path);
}

std::string orca_settings(const std::string& default_voice, const std::string& server = "") {
  return R"j({"general": {"enableSpeech": true, "speechServerFactory": "speechdispatcherfactory",
             "profile": ["Default", "default"], "startingProfile": ["Default", "default"])j" +
         (server.empty() ? std::string() : R"j(, "speechServerInfo": [")j" + server + R"j(", ")j" + server + R"j("])j") +
         R"j(}, "profiles": {"default": {"profile": ["Default", "default"], "voices": {"default": )j" + default_voice +
         R"j(}}}, "pronunciations": {}, "keybindings": {}})j";
}

}  // namespace

// The Orca on the program's display is the one found, with its settings
// folder and profile; one on another display is not; of two, the newest.
TEST(ReaderVoiceWatch, TheOrcaOnTheProgramsDisplayIsFound) {
  ASSERT_FALSE(orca_on_our_display());
  TempFolder home("orca-find");
  const std::string ours = env_or_empty("DISPLAY"), wayland = env_or_empty("WAYLAND_DISPLAY");
  StandInOrca elsewhere({{"DISPLAY", other_display()}, {"HOME", (home / "elsewhere").string()}});
  ASSERT_TRUE(elsewhere.running());
  EXPECT_FALSE(find_orca(ours, wayland));
  const auto found_elsewhere = find_orca(other_display(), "");
  ASSERT_TRUE(found_elsewhere);
  EXPECT_EQ(found_elsewhere->pid, elsewhere.pid());
  EXPECT_EQ(found_elsewhere->prefs_dir, (home / "elsewhere" / ".local/share/orca").string());

  StandInOrca here(on_our_display({{"XDG_DATA_HOME", (home / "data").string()}, {"LANG", "zh_CN.UTF-8"}}),
                   {"--profile", "work"});
  ASSERT_TRUE(here.running());
  auto found = find_orca(ours, wayland);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, here.pid());
  EXPECT_EQ(found->prefs_dir, (home / "data" / "orca").string());
  EXPECT_EQ(found->profile, "work");
  EXPECT_EQ(found->locale.language, "zh");
  EXPECT_EQ(found->locale.dialect, "CN");

  // Started later: the one to follow.
  StandInOrca newer(on_our_display({{"HOME", (home / "newer").string()}}), {"-u", (home / "prefs").string()});
  ASSERT_TRUE(newer.running());
  found = find_orca(ours, wayland);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, newer.pid());
  EXPECT_EQ(found->prefs_dir, (home / "prefs").string());
  newer.end();
  found = find_orca(ours, wayland);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, here.pid());
}

namespace {

// The watch of the Orca on the program's display, looked at anew on each
// call (an hour later every time), with `settings` where that Orca keeps them.
struct SettingsFileAtFault : ::testing::Test {
  void SetUp() override {
    ASSERT_FALSE(orca_on_our_display());
    std::filesystem::create_directories(settings.parent_path());
  }
  void start_orca() {
    orca = std::make_unique<StandInOrca>(on_our_display({{"XDG_DATA_HOME", (home / "data").string()}}));
    ASSERT_TRUE(orca->running());
  }
  const SpeechVoice& look() { return watch.voice(now += std::chrono::hours(1)); }

  TempFolder home{"orca-fault"};
  std::filesystem::path settings = home / "data" / "orca" / "user-settings.conf";
  std::unique_ptr<StandInOrca> orca;
  ReaderVoiceWatch watch;
  Clock::time_point now = Clock::now();
};

}  // namespace

// A broken file stamped in the future (a clock set back, a file copied from
// elsewhere) is no fresher for it: the voice goes back to the daemon's at the
// next look, and the fault is told once.
TEST_F(SettingsFileAtFault, OneStampedInTheFutureCountsAtOnce) {
  write_file(settings, orca_settings(R"j({"rate": 70})j"));
  start_orca();
  ASSERT_EQ(look().rate, 42);
  CapturedLog log;
  write_file(settings, "{\"general\": {\"voices\": ");
  std::filesystem::last_write_time(settings, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(look().rate, std::nullopt) << i;
  const std::string out = log.take();
  EXPECT_EQ(count_of(out, "cannot be used"), 1) << out;
}

// A FIFO where the settings file is (there from the start, or put there in
// place of the file) is refused at once: nothing waits for a writer.
TEST_F(SettingsFileAtFault, AFifoIsRefusedAtOnce) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "put in place of the file" : "there from the start");
    std::filesystem::remove(settings);
    if (swapped) {
      write_file(settings, orca_settings(R"j({"rate": 70})j"));
      start_orca();
      ASSERT_EQ(look().rate, 42);
      std::filesystem::remove(settings);
    }
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    if (!swapped) start_orca();
    CapturedLog log;
    auto looked = std::async(std::launch::async, [&] { return look().rate; });
    if (looked.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
      // Held in the FIFO's open: a writer that goes at once lets it go.
      const int writer = ::open(settings.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the look waited on the FIFO";
    }
    EXPECT_EQ(looked.get(), std::nullopt);
    const std::string out = log.take();
    EXPECT_EQ(count_of(out, "cannot be used (not a file)"), 1) << out;
    orca.reset();
  }
}

namespace {

struct FollowedVoice : ::testing::Test {
  void SetUp() override {
    ASSERT_FALSE(orca_on_our_display());
    ASSERT_TRUE(reader->load());
  }
  void TearDown() override { reader->unload(); }

  // Says texts until one reaches the daemon with `settings` on its
  // connection: the program looks at Orca again about once a second.
  ::testing::AssertionResult heard_with(const std::map<std::string, std::string>& settings) {
    int n = 0;
    const bool ok = wait_for([&] {
      const auto said = daemon.said();
      if (!said.empty() && said.back().settings == settings) return true;
      const std::string text = "共 " + std::to_string(++n) + " 条评论";
      if (reader->say(text, SpeechKind::result, 0))
        wait_for([&] { return !daemon.texts().empty() && daemon.texts().back() == text; }, 5000);
      return false;
    });
    if (ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "no text went with the settings; the last went with:";
    if (!daemon.said().empty())
      for (const auto& [name, value] : daemon.said().back().settings) failure << " " << name << "=" << value;
    return failure;
  }
  int last_connection() const { return daemon.said().empty() ? 0 : daemon.said().back().connection; }

  TempFolder home{"orca-voice"};
  std::filesystem::path settings = home / "data" / "orca" / "user-settings.conf";
  SsipStandIn daemon;
  std::unique_ptr<ScreenReaderBackend> reader = make_system_screen_reader(daemon.address());
};

}  // namespace

// Without Orca the texts go in their own language and the daemon's voice.
TEST_F(FollowedVoice, WithoutOrcaTheTextsGoInChineseInTheDaemonsVoice) {
  ASSERT_TRUE(reader->say("窗口已最小化", SpeechKind::result, 0));
  ASSERT_TRUE(daemon.wait_texts(1));
  const auto said = daemon.said();
  EXPECT_EQ(said[0].settings, (std::map<std::string, std::string>{{"LANGUAGE", "zh"}}));
}

// Orca's voice is followed as it changes: a changed setting on the same
// connection, one that goes away on a new one; an English voice keeps its
// rate and volume, not its language or voice; a bad file, and Orca's end,
// bring back the daemon's voice in Chinese.
TEST_F(FollowedVoice, OrcasVoiceIsFollowedAsItChanges) {
  CapturedLog log;
  write_file(settings, orca_settings(R"j({"rate": 70, "average-pitch": 5, "gain": 6,
      "family": {"name": "Chinese_(Mandarin)", "lang": "zh", "dialect": "CN"}})j", "recorder"));
  StandInOrca orca(on_our_display({{"XDG_DATA_HOME", (home / "data").string()}, {"LANG", "en_US.UTF-8"}}));
  ASSERT_TRUE(orca.running());
  ASSERT_TRUE(heard_with({{"OUTPUT_MODULE", "recorder"}, {"LANGUAGE", "zh-CN"},
                          {"SYNTHESIS_VOICE", "Chinese_(Mandarin)"}, {"RATE", "42"}, {"PITCH", "10"},
                          {"VOLUME", "55"}}));
  const int first = last_connection();

  write_file(settings, orca_settings(R"j({"rate": 30, "average-pitch": 5, "gain": 6,
      "family": {"name": "Chinese_(Mandarin)", "lang": "zh", "dialect": "CN"}})j", "recorder"));
  ASSERT_TRUE(heard_with({{"OUTPUT_MODULE", "recorder"}, {"LANGUAGE", "zh-CN"},
                          {"SYNTHESIS_VOICE", "Chinese_(Mandarin)"}, {"RATE", "-38"}, {"PITCH", "10"},
                          {"VOLUME", "55"}}));
  EXPECT_EQ(last_connection(), first) << "a changed setting goes on the connection there is";

  write_file(settings, orca_settings(R"j({"rate": 30, "gain": 4, "family": {"name": "English_(America)",
      "lang": "en", "dialect": "US"}})j"));
  ASSERT_TRUE(heard_with({{"LANGUAGE", "zh"}, {"RATE", "-38"}, {"PITCH", "10"}, {"VOLUME", "25"}}));
  EXPECT_GT(last_connection(), first) << "the module and the voice go back to the daemon's on a new connection";

  write_file(settings, "{\"general\": {\"voices\": ");
  ASSERT_TRUE(heard_with({{"LANGUAGE", "zh"}}));
  EXPECT_EQ(count_of(log.read(), "cannot be used"), 1) << log.read();

  write_file(settings, orca_settings(R"j({"rate": 60})j"));
  // Orca's locale is English: its voice speaks English, ours Chinese.
  ASSERT_TRUE(heard_with({{"LANGUAGE", "zh"}, {"RATE", "22"}, {"PITCH", "10"}, {"VOLUME", "100"}}));
  orca.end();
  ASSERT_TRUE(heard_with({{"LANGUAGE", "zh"}}));
  EXPECT_TRUE(reader->has_speech());
}

// A setting the daemon refuses is logged once; the connection goes on and
// the texts are spoken.
TEST_F(FollowedVoice, ARefusedSettingIsLoggedOnceAndTheConnectionGoesOn) {
  CapturedLog log;
  daemon.refuse_setting("SET self OUTPUT_MODULE");
  write_file(settings, orca_settings(R"j({"rate": 70})j", "nothere"));
  StandInOrca orca(on_our_display({{"XDG_DATA_HOME", (home / "data").string()}, {"LANG", "zh_CN.UTF-8"}}));
  ASSERT_TRUE(orca.running());
  ASSERT_TRUE(heard_with({{"LANGUAGE", "zh-CN"}, {"RATE", "42"}, {"PITCH", "10"}, {"VOLUME", "100"}}));
  // Refused again with the next change, said once.
  write_file(settings, orca_settings(R"j({"rate": 60})j", "nothere"));
  ASSERT_TRUE(heard_with({{"LANGUAGE", "zh-CN"}, {"RATE", "22"}, {"PITCH", "10"}, {"VOLUME", "100"}}));
  EXPECT_TRUE(reader->has_speech());
  EXPECT_EQ(daemon.connections(), 1) << "a refusal is no loss";
  const std::string out = log.take();
  EXPECT_EQ(count_of(out, "refused \"SET self OUTPUT_MODULE nothere"), 1) << out;
  EXPECT_EQ(count_of(out, "lost speech-dispatcher"), 0) << out;
}
