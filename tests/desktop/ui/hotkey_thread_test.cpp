// The global hotkeys typed through XTest at the real main window while its
// watch-together room changes state and while the window closes. The keys
// arrive on the hotkeys' own thread; the audio player may act there, but
// whatever reaches the room and the windows runs on the GUI thread. Built
// with ThreadSanitizer (VORLENT_TSAN), the same run also reports any race
// between the two threads.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/thread.h>
#include <wx/weakref.h>

#include <atomic>
#include <iterator>
#include <thread>

#include "desktop/global_hotkeys.h"
#include "desktop/ui/desktop_feature.h"
#include "fake_player.h"
#include "joined_room.h"
#include "playback/audio_player.h"
#include "support/list_window.h"
#include "support/ws_test_server.h"
#include "sync/ui/sync_feature.h"
#include "x_key_client.h"

using namespace vorlent;
using namespace vorlent::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

// The room as the players and the dispatch reach it: each call is counted
// with the thread it came on, then goes on to the real room until the main
// window begins to close.
class ThreadNotingRoom : public app::SyncPort {
 public:
  ThreadNotingRoom(app::SyncPort& room, std::shared_ptr<ui::UiGate> gate) : room_(room), gate_(std::move(gate)) {}
  mutable std::atomic<int> calls{0}, off_gui{0}, late{0};

  void _send_sync_message(const std::string& type, const nlohmann::ordered_json& fields) override {
    if (note()) room_._send_sync_message(type, fields);
  }
  bool sync_change_video_in_progress() const override { return note() && room_.sync_change_video_in_progress(); }
  bool _is_sync_triggered() const override { return note() && room_._is_sync_triggered(); }
  void send_sync_play() override {
    if (note()) room_.send_sync_play();
  }
  void send_sync_pause() override {
    if (note()) room_.send_sync_pause();
  }
  void send_sync_seek(std::optional<std::int64_t> ms) override {
    if (note()) room_.send_sync_seek(ms);
  }
  void send_sync_rate(double rate) override {
    if (note()) room_.send_sync_rate(rate);
  }
  void send_sync_close() override {
    if (note()) room_.send_sync_close();
  }
  void send_sync_play_audio() override {
    if (note()) room_.send_sync_play_audio();
  }
  void send_sync_pause_audio() override {
    if (note()) room_.send_sync_pause_audio();
  }
  void send_sync_seek_audio(std::optional<std::int64_t> ms) override {
    if (note()) room_.send_sync_seek_audio(ms);
  }

 private:
  // False once the window is closing: the room is about to go.
  bool note() const {
    ++calls;
    if (!wxThread::IsMain()) ++off_gui;
    if (gate_->closing()) {
      ++late;
      return false;
    }
    return true;
  }
  app::SyncPort& room_;
  std::shared_ptr<ui::UiGate> gate_;
};

// Types the audio player's keys, and the one that hides the main window, on a
// thread of its own until stopped. A round of keys waits for the player to
// have taken most of the round before (the volume and rate keys each store a
// setting), so that the hook's queue at the X server stays short.
class Typist {
 public:
  explicit Typist(std::shared_ptr<test::FakePlayerState> media)
      : media_(std::move(media)), thread_([this] { run(); }) {}
  ~Typist() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  int typed() const { return typed_; }

 private:
  void run() {
    XKeyClient client;
    if (!client.dpy) return;
    client.hold_focus();
    // Each but the seeks (which a paused player ignores) and P reaches the player.
    const KeySym keys[] = {XK_Home, XK_Right,      XK_Left,  XK_Up,          XK_Down,      XK_Home,
                           XK_bracketright, XK_equal, XK_bracketleft, XK_backslash, XK_p};
    const std::size_t reaching = 8;
    while (running_) {
      const std::size_t before = media_->call_count();
      for (KeySym key : keys) {
        client.type_combination(key);
        ++typed_;
      }
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (running_ && media_->call_count() < before + reaching && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    }
  }
  std::shared_ptr<test::FakePlayerState> media_;
  std::atomic<bool> running_{true};
  std::atomic<int> typed_{0};
  std::thread thread_;
};

struct HotkeyThread : ListWindow {
  std::unique_ptr<WsTestServer> server;
  std::shared_ptr<test::FakePlayerState> media = std::make_shared<test::FakePlayerState>();
  std::unique_ptr<ThreadNotingRoom> noting;
  std::atomic<int> toggled{0}, toggled_off_gui{0};

  void SetUp() override {
    ListWindow::SetUp();
    fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
    server = room_server_joining_all();
    // The audio player is made with the main window.
    auto state = media;
    playback::set_audio_backend_factory([state] { return std::make_shared<test::FakeBackend>(state); });
    ASSERT_TRUE(open(false));
    if (!desktop::get_global_hotkey_manager()->active()) GTEST_SKIP() << "no global hotkeys on this display";
    point_room_at(room(), fake, server->port());
    dialogs->text_answer = u8("abc");
    noting = std::make_unique<ThreadNotingRoom>(room(), shell().gate);
    shell().ports.provide<app::SyncPort>(noting.get());
    frame->desktop().commands.toggle_window_visibility = [this] {
      ++toggled;
      if (!wxThread::IsMain()) ++toggled_off_gui;
    };
  }
  void TearDown() override {
    ListWindow::TearDown();
    playback::cleanup_audio_player();
    playback::set_audio_backend_factory(nullptr);
  }
  app::SyncFeature& room() { return frame->sync(); }
  void join() {
    room().on_sync_join();
    ASSERT_TRUE(pump_until([&] { return room().sync_enabled.load(); }, kWaitMs));
  }
  // A track through the seam, started as the audio-only mode starts one:
  // the player's hotkeys are registered with it.
  void start_audio() {
    shell().player_mode = "audio";
    media->time = 5000;
    media->length = 60000;
    frame->playback()._play_with_audio_player_with_data("BV1xx411c7mD", 170001, "标题", 300,
                                                        "https://upos.example/a.m4s",
                                                        {{"Referer", "https://www.bilibili.com"}}, "高品质", 0, true);
    auto manager = desktop::get_global_hotkey_manager();
    ASSERT_TRUE(pump_until([&] {
      return playback::get_audio_player()->is_playing() && manager->callback("audio_toggle_playback");
    }, kWaitMs));
  }
  std::size_t current_connection() const { return server->connections() - 1; }
  void from_room(const std::string& text) { server->send(current_connection(), text, true); }
  // The audio player's notices that reached the room, over every connection.
  std::size_t audio_notices() const {
    std::size_t n = 0;
    for (std::size_t c = 0; c < server->connections(); ++c)
      for (const auto& f : server->frames(c)) n += f.data.find(R"("playerType": "audio")") != std::string::npos;
    return n;
  }
};

TEST_F(HotkeyThread, KeysReachTheRoomAndTheWindowOnlyOnTheGuiThread) {
  join();
  start_audio();
  Typist typist(media);
  // The room changes state under the keys: its commands to the player, then
  // it is left and joined again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int applied = room().applied_commands();
    from_room(R"({"type": "pause", "currentTime": 6.0, "playerType": "audio"})");
    from_room(R"({"type": "play", "currentTime": 2.0, "timestamp": 1, "playerType": "audio"})");
    from_room(R"({"type": "seek", "currentTime": 4.0, "playerType": "audio"})");
    ASSERT_TRUE(pump_until([&] { return room().applied_commands() >= applied + 3; }, kWaitMs));
    const int typed = typist.typed();
    ASSERT_TRUE(pump_until([&] { return typist.typed() > typed + 20; }, kWaitMs));
    room().on_sync_join();  // leaves
    ASSERT_FALSE(room().sync_enabled.load());
    const int typed_outside = typist.typed();
    ASSERT_TRUE(pump_until([&] { return typist.typed() > typed_outside + 20; }, kWaitMs));
    join();
  }
  // The keys were heard: the room got the player's pauses, plays and seeks,
  // and the main window its hide-or-show.
  ASSERT_TRUE(pump_until([&] { return audio_notices() >= 3 && toggled > 0; }, kWaitMs))
      << audio_notices() << " notices, " << toggled << " toggles";

  // The main window closes under the keys.
  wxWeakRef<app::MainFrame> main_window(frame);
  frame->Close(true);
  frame = nullptr;
  ASSERT_TRUE(pump_until([&] { return !main_window; }, kWaitMs));
  typist.stop();

  EXPECT_GT(noting->calls, 0);
  EXPECT_EQ(noting->off_gui, 0) << "of " << noting->calls << " calls, reached the room from another thread";
  EXPECT_EQ(noting->late, 0) << "reached the room while the main window was closing";
  EXPECT_EQ(toggled_off_gui, 0) << "of " << toggled << " toggles, ran on another thread";
}

}  // namespace
