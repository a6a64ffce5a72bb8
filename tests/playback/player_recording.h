#pragma once
// The built-in player windows a real main window opens, recorded as they are
// prepared and played through the media seam, and the close notices that
// reach them.
#include <wx/app.h>
#include <wx/statusbr.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_player.h"
#include "support/list_window.h"

namespace vorlent::testing {

struct PlayerRecording {
  std::vector<playback::PlayerOpenArgs> opened;
  // The main window's status as each window was being prepared.
  std::vector<std::string> statuses;
  // Runs first as each window is being prepared.
  std::function<void(playback::PlayerOpenArgs&)> on_prepare;

  // From now on the windows of `frame` are recorded; they play through
  // `media`, and cannot start without it.
  void record(app::MainFrame& frame, std::shared_ptr<test::FakePlayerState> media) {
    app::Shell* shell = &frame.shell();
    frame.playback().launchers.prepare_player = [this, shell, media](playback::PlayerOpenArgs& a) {
      if (on_prepare) on_prepare(a);
      statuses.push_back(app::to_utf8(shell->status->GetStatusText()));
      opened.push_back(a);
      a.make_backend = [media](const std::vector<std::string>&) {
        return media ? std::make_shared<test::FakeBackend>(media) : std::shared_ptr<playback::MediaBackend>();
      };
      a.dialogs = std::make_shared<RecordingDialogs>();
    };
  }
};

// Counts the close notices that reach the window's hook, after whatever hook
// the program gave it.
inline void count_close_notices(playback::PlayerOpenArgs& a, std::shared_ptr<int> told) {
  a.parent_hooks.on_player_closed = [inner = a.parent_hooks.on_player_closed, told] {
    if (inner) inner();
    ++*told;
  };
}

// Every window is told as it is destroyed, which a close only asks for:
// once a window closed now has been told, every notice due before has come
// or been dropped.
inline bool wait_out_close_notices() {
  auto told = std::make_shared<bool>(false);
  playback::PlayerOpenArgs a;
  a.video_url = "https://upos.example/later.m4s";
  auto media = std::make_shared<test::FakePlayerState>();
  a.make_backend = [media](const std::vector<std::string>&) { return std::make_shared<test::FakeBackend>(media); };
  a.dialogs = std::make_shared<RecordingDialogs>();
  a.parent_hooks.on_player_closed = [told] { *told = true; };
  auto* later = playback::play_video_main(nullptr, std::move(a));
  if (!later) return false;
  later->Close();
  return pump_until([&] { return *told; }, 5000);
}

// Runs every call queued before this one.
inline void run_queued_calls() {
  auto ran = std::make_shared<bool>(false);
  wxTheApp->CallAfter([ran] { *ran = true; });
  pump_until([&] { return *ran; }, 5000);
}

// The sample room, live, with its stream.
inline void serve_a_live_room(FakeService& fake) {
  Json info = sample_json("api.live.bilibili.com/room/v1/Room/get_info.json");
  info["data"]["live_status"] = 1;
  fake.on("GET", "api.live.bilibili.com", "/room/v1/Room/get_info", Reply::json(info));
  fake.on("GET", "api.live.bilibili.com", "/room/v1/Room/playUrl",
          Reply::sample("api.live.bilibili.com/room/v1/Room/playUrl.json"));
}

}  // namespace vorlent::testing
