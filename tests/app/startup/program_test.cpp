// The whole program under the test display: started, driven and ended as a
// user (and a window manager) would.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "demo/demo_data.h"
#include "loopback_fixtures.h"
#include "program_runner.h"
#include "support/child_process.h"
#include "support/demo_media.h"
#include "support/fake_service.h"
#include "support/ssip_stand_in.h"
#include "support/temp_folder.h"
#include "x11_windows.h"

namespace vorlent::testing {
namespace {

const std::string kMainTitle = "Vorlent";
const std::string kNetworkBoxTitle = "网络连接错误";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the gui run's display";
    guard_port_ = unused_loopback_port();
    service_.with_wbi_keys();  // the navigation reply of nobody logged in
  }

  // Every service host goes to the fake, logged out.
  std::map<std::string, std::string> service_pins() {
    std::map<std::string, std::string> pins(service_.config()->pins.begin(),
                                            service_.config()->pins.end());
    return pins;
  }

  // Network check passes on its first step.
  std::string online_override() {
    return write_override(override_path_, resolver_.target(), "https://www.bilibili.com/",
                          guard_port_, service_pins());
  }

  static bool main_window_viewable() { return find_window(kMainTitle).viewable; }

  LoopbackListener resolver_;
  FakeService service_;
  int guard_port_ = 0;
  TempFile override_file_{"startup", "override.json"};
  std::string override_path_ = override_file_.string();
};

TEST_F(ProgramTest, NoNetworkShowsTheBoxAndEndsWithStatusOneWithoutMainWindow) {
  int dead = unused_loopback_port();
  write_override(override_path_, "127.0.0.1:" + std::to_string(unused_loopback_port()),
                 "https://www.bilibili.com/", guard_port_,
                 {{"www.bilibili.com", "127.0.0.1:" + std::to_string(dead)}});
  ProgramRun run(override_path_);
  ASSERT_TRUE(eventually([] { return find_window(kNetworkBoxTitle).viewable; }, 60))
      << run.output();
  EXPECT_EQ(find_window(kMainTitle).id, 0u) << "no main window while the box is up";
  EXPECT_FALSE(run.wait_exit(0.3).has_value()) << "the box waits for the user";

  XWindow box = find_window(kNetworkBoxTitle);
  ASSERT_TRUE(send_return_key(box.id));
  auto status = run.wait_exit(30);
  ASSERT_TRUE(status.has_value()) << "OK did not end the program";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(find_window(kMainTitle).id, 0u);
  EXPECT_TRUE(run.output_has("[ERROR] no network connection")) << run.output();
}

// No box can be shown then: standard output and the status tell it.
TEST_F(ProgramTest, NoDisplayEndsWithStatusOneAndSaysWhy) {
  ProgramRun run(online_override(), {{"DISPLAY", std::nullopt}});
  auto status = run.wait_exit(60);
  ASSERT_TRUE(status.has_value()) << run.output();
  EXPECT_EQ(*status, 1) << run.output();
  EXPECT_TRUE(run.output_has("[ERROR] start-up failed: the toolkit cannot open the display (DISPLAY is not set)"))
      << run.output();
}

TEST_F(ProgramTest, ResolverRefusedButPageAnsweringStartsTheProgram) {
  service_.on("GET", "www.bilibili.com", "/", Reply::text("<html></html>"));
  write_override(override_path_, "127.0.0.1:" + std::to_string(unused_loopback_port()),
                 "https://www.bilibili.com/", guard_port_, service_pins());
  ProgramRun run(override_path_);
  ASSERT_TRUE(eventually(main_window_viewable, 60)) << run.output();
  EXPECT_EQ(service_.count("/"), 1u);
  run.send_signal(SIGINT);
  EXPECT_EQ(run.wait_exit(30), 0);
}

TEST_F(ProgramTest, SecondStartShowsTheHiddenFirstWindowAndEndsWithZero) {
  ProgramRun first(online_override());
  ASSERT_TRUE(eventually(main_window_viewable, 60)) << first.output();
  ASSERT_TRUE(withdraw_window(find_window(kMainTitle).id));
  ASSERT_TRUE(eventually([] { return !main_window_viewable(); }, 30));

  ProgramRun second(override_path_);
  auto status = second.wait_exit(30);
  ASSERT_TRUE(status.has_value()) << second.output();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(second.output_has("the running instance shows its window")) << second.output();
  EXPECT_FALSE(second.output_has("network check")) << "a second start skips the network check";

  EXPECT_TRUE(eventually(main_window_viewable, 30)) << first.output();
  int main_windows = 0;
  for (const auto& w : titled_windows()) main_windows += w.title == kMainTitle;
  EXPECT_EQ(main_windows, 1);
  EXPECT_FALSE(first.wait_exit(0.1).has_value());
  first.send_signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(30), 0);
}

// The web engine (wx's web view, WebKitGTK) is a module opened with the
// first web view, and libvlc is opened with the first player or sound; a
// start that shows the home feed maps none of them.
TEST_F(ProgramTest, StartToTheFirstRowsMapsNoWebEngineAndNoPlayer) {
  service_.on("GET", "api.bilibili.com", "/x/web-interface/wbi/index/top/feed/rcmd",
              Reply::sample("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json"));
  ProgramRun run(online_override());
  ASSERT_TRUE(eventually([&] { return run.output_has("main list: first rows shown"); }, 60))
      << run.output();
  std::ifstream in("/proc/" + std::to_string(run.pid()) + "/maps");
  std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(maps.find("libwx_gtk3u_core"), std::string::npos) << "maps not read";
  for (const char* lib : {"libwx_gtk3u_webview", "libwebkit2gtk", "libjavascriptcoregtk",
                          "vorlent-web-engine", "libvlc.so", "libvlccore"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is mapped";
  // The module lies beside the program, where the captcha window opens it.
  EXPECT_TRUE(std::filesystem::is_regular_file(
      std::filesystem::path(VORLENT_PROGRAM).parent_path() / "vorlent-web-engine.so"));
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.wait_exit(30), 0);
}

// glibc's getenv takes no lock: a change of the environment while a second
// thread runs can crash the program in that thread. The guard, preloaded,
// records each change with the threads running then; the start runs as a
// desktop launcher makes it, with a startup id for GDK to take out and no
// file name encoding, which wx sets.
TEST_F(ProgramTest, StartChangesTheEnvironmentOnlyWhileOneThreadRuns) {
#ifndef VORLENT_ENV_GUARD
  GTEST_SKIP() << "no environment guard in a sanitizer build: its runtime must load first";
#else
  service_.on("GET", "api.bilibili.com", "/x/web-interface/wbi/index/top/feed/rcmd",
              Reply::sample("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json"));
  TempFolder folder("envguard");
  const std::string log = (folder / "changes.log").string();
  ProgramRun run(online_override(), {{"LD_PRELOAD", VORLENT_ENV_GUARD},
                                     {"VORLENT_ENV_GUARD_LOG", log},
                                     {"DESKTOP_STARTUP_ID", "vorlent-test_TIME1"},
                                     {"G_FILENAME_ENCODING", std::nullopt}});
  ASSERT_TRUE(eventually([&] { return run.output_has("main list: first rows shown"); }, 60))
      << run.output();
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.wait_exit(30), 0);
  std::ifstream in(log);
  const std::string changes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(changes.find("RACE"), std::string::npos) << changes;
  // The guard saw the start: the toolkit's changes, made by the program first.
  for (const char* line : {"change setenv GDK_BACKEND threads=1\n",
                           "change setenv G_FILENAME_ENCODING threads=1\n",
                           "change unsetenv DESKTOP_STARTUP_ID threads=1\n"})
    EXPECT_NE(changes.find(line), std::string::npos) << line << changes;
#endif
}

// A speech service that accepts the connection and never answers (hung, or
// stopped with SIGSTOP) holds only the program's speech thread, and that
// within a bound: the parts list and then the player open on Enter, a live
// room opens from 直播 (Ctrl+L) → 推荐直播, and the termination signal still
// ends the program at once.
TEST_F(ProgramTest, AHungSpeechServiceHoldsNeitherTheKeysNorTheEnd) {
  SsipStandIn speech(SsipStandIn::Mode::never_answer);
  TempFolder media_folder("hung-speech");
  DemoMedia media(media_folder.path(), 4);
  ASSERT_TRUE(media.ok());
  demo::load_data_set(service_, &media);
  ProgramRun run(online_override(), {{"SPEECHD_ADDRESS", speech.address()}});
  ASSERT_TRUE(eventually([&] { return run.output_has("main list: first rows shown"); }, 60)) << run.output();
  ASSERT_TRUE(speech.wait_connections(1, 30000)) << "the program never reached for speech";
  const auto main = find_window(kMainTitle);
  // The first row is a video of several parts: Enter lists them, Enter
  // again plays the first.
  ASSERT_TRUE(eventually([&] {
    send_return_key(main.id);
    return eventually([&] { return !service_.requests_to("/x/player/pagelist").empty(); }, 5);
  }, 60)) << run.output();
  auto player_open = [&] {
    for (const auto& w : titled_windows())
      if (w.viewable && w.title != kMainTitle) return true;
    return false;
  };
  // The parts list shows once its reply is in; a Return that came before it
  // opened the video again, and the next one tries anew.
  ASSERT_TRUE(eventually([&] {
    send_return_key(main.id);
    return eventually(player_open, 10);
  }, 60)) << run.output();
  for (const auto& w : titled_windows()) {
    if (w.viewable && w.title != kMainTitle) {
      ASSERT_TRUE(send_close_request(w.id));
    }
  }
  ASSERT_TRUE(eventually([&] { return !player_open(); }, 30)) << run.output();
  // The live menu, its first entry (推荐直播), then the first room once the
  // rooms are in.
  ASSERT_TRUE(send_key(main.id, XK_l, /*control=*/true));
  ASSERT_TRUE(eventually([&] {
    send_return_key(main.id);
    return eventually([&] { return !service_.requests_to("/xlive/app-interface/v2/second/getList").empty(); }, 5);
  }, 60)) << run.output();
  ASSERT_TRUE(eventually([&] {
    send_return_key(main.id);
    return eventually(player_open, 10);
  }, 60)) << "no live room\n" << run.output();
  const auto start = std::chrono::steady_clock::now();
  run.send_signal(SIGTERM);
  auto status = run.wait_exit(30);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(status.has_value()) << run.output();
  EXPECT_EQ(*status, 0);
  EXPECT_LT(elapsed, 4.0) << run.output();
}

// A machine without a sound device: alsa-lib finds no card (an empty
// configuration) and no sound server answers. While a clip plays to its
// end, the program says once on standard output that there is no sound,
// and its standard error holds none of the toolkit's, libvlc's or
// alsa-lib's lines; asked for with VORLENT_LIBRARY_LOG=1 they come, and
// none tells of a fault of ours (a toolkit assertion that failed, pixman's
// "*** BUG ***").
TEST_F(ProgramTest, PlayingWithoutASoundDeviceKeepsTheLibrariesOutOfTheTerminal) {
  TempFolder folder("no-sound");
  { std::ofstream(folder / "asound.conf") << "# no cards\n"; }
  DemoMedia media(folder.path(), 4);
  ASSERT_TRUE(media.ok());
  demo::load_data_set(service_, &media);
  const std::string no_sound = "[WARNING] no sound device could be opened";
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  auto player_open = [&] {
    for (const auto& w : titled_windows())
      if (w.viewable && w.title != kMainTitle) return true;
    return false;
  };
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked for" : "not asked for");
    // The toolkit has its say too: a module the desktop names that nobody
    // installed (as canberra-gtk-module often is).
    RunEnvironment environment{{"ALSA_CONFIG_PATH", (folder / "asound.conf").string()},
                               {"PULSE_SERVER", "unix:" + (folder / "no-pulse").string()},
                               {"GTK_MODULES", "vorlent-absent-module"},
                               {"VORLENT_LIBRARY_LOG", std::nullopt}};
    if (asked) environment["VORLENT_LIBRARY_LOG"] = "1";
    ProgramRun run(online_override(), environment);
    ASSERT_TRUE(eventually([&] { return run.output_has("main list: first rows shown"); }, 60)) << run.output();
    const auto main = find_window(kMainTitle);
    // The first row is a video of several parts: Enter lists them, Enter
    // again plays the first (a Return before the parts are in opens the
    // video again).
    // A key sent as the first rows show may come before the list has the
    // focus: it is sent again until it was taken.
    ASSERT_TRUE(eventually([&] {
      send_return_key(main.id);
      return eventually([&] { return !service_.requests_to("/x/player/pagelist").empty(); }, 5);
    }, 60)) << run.output();
    ASSERT_TRUE(eventually([&] {
      send_return_key(main.id);
      return eventually(player_open, 10);
    }, 60)) << run.output();
    ASSERT_TRUE(eventually([&] { return run.output_has("player: end of the media"); }, 60)) << run.output();
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(30), 0);
    const std::string errors = run.error_output();
    EXPECT_EQ(count(run.output(), no_sound), 1u) << run.output();
    if (!asked) {
      // libvdpau, which libvlc's hardware decoding opens, writes this one
      // line itself where the display has no video decoding driver (as Xvfb).
      std::string others;
      std::istringstream lines(errors);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("Failed to open VDPAU backend", 0) != 0) others += line + "\n";
      EXPECT_TRUE(others.empty()) << others.substr(0, 2000);
    } else {
      const std::string head = errors.substr(0, 2000);
      EXPECT_GT(count(errors, "Failed to load module \"vorlent-absent-module\""), 0u) << head;
      EXPECT_GT(count(errors, "ALSA lib "), 0u) << head;
      EXPECT_GT(count(errors, "libvlc error: failed to create audio output"), 1u) << head;
      EXPECT_EQ(count(errors, "-CRITICAL **"), 0u) << head;
      EXPECT_EQ(count(errors, "*** BUG ***"), 0u) << head;
    }
  }
}

// With no speech-dispatcher running, the program starts the user's as
// libspeechd would (SPEECHD_CMD names it); a program that ends while that
// start is under way leaves nothing of it running.
TEST_F(ProgramTest, AnEndWhileSpeechIsStartingLeavesNothingOfItRunning) {
  TempFolder folder("speech-spawn");
  const auto pid_file = folder / "spawned.pid";
  const auto command = folder / "speech-dispatcher";
  // A start that takes its time.
  std::ofstream(command) << "#!/bin/sh\necho $$ > '" << pid_file.string() << ".part'\nmv '" << pid_file.string()
                         << ".part' '" << pid_file.string() << "'\nexec sleep 60\n";
  std::filesystem::permissions(command, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(folder / "run");
  // The user's default address, in a runtime folder where nobody listens.
  ProgramRun run(online_override(), {{"SPEECHD_ADDRESS", std::nullopt},
                                     {"SPEECHD_CMD", command.string()},
                                     {"XDG_RUNTIME_DIR", (folder / "run").string()}});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pid_file); }, 60)) << run.output();
  pid_t spawned = 0;
  std::ifstream(pid_file) >> spawned;
  ASSERT_GT(spawned, 0);
  EXPECT_FALSE(process_ended(spawned));
  run.send_signal(SIGTERM);
  const auto status = run.wait_exit(30);
  const bool ended = eventually([&] { return process_ended(spawned); }, 10);
  if (!ended) {
    // Its group where it leads one, and itself where it does not.
    ::kill(-spawned, SIGKILL);
    ::kill(spawned, SIGKILL);
  }
  ASSERT_TRUE(status.has_value()) << run.output();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(ended) << "the start of speech-dispatcher outlived the program\n" << run.output();
}

struct SignalCase {
  const char* name;
  int sig;
  int repeats;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ProgramSignalTest : public ProgramTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignalTest, SignalClosesTheWindowsAndEndsWithZeroQuickly) {
  const SignalCase& c = GetParam();
  ProgramRun run(online_override());
  ASSERT_TRUE(eventually(main_window_viewable, 60)) << run.output();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < c.repeats; ++i) run.send_signal(c.sig);
  auto status = run.wait_exit(30);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(status.has_value()) << run.output();
  EXPECT_EQ(*status, 0);
  // The hard end comes 1 s after the signal; the rest is for a loaded machine.
  EXPECT_LT(elapsed, 4.0);
  std::string out = run.output();
  const std::string closed = "fast exit: closed window \"Vorlent\"";
  auto first = out.find(closed);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(closed, first + 1), std::string::npos) << "one fast exit only:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 1},
                                           SignalCase{"Terminate", SIGTERM, 1},
                                           SignalCase{"InterruptTwice", SIGINT, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlent::testing
