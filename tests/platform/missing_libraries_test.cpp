// A machine without libcurl or libvlc: the loader is pointed at names that
// do not exist before anything is opened. Transfers fail as network errors,
// the players report that they cannot play, and the process goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/lazy/lazy_library.h"
#include "platform/sound_player.h"
#include "playback/audio_player.h"
#include "playback/ui/main_player_window.h"
#include "service/bili_api.h"
#include "service/http_session.h"
#include "support/fake_service.h"

namespace {

// Set by an initializer at namespace scope, so the names are replaced before a test body runs. The
// libraries open on first use; a replacement made after that would come too late. The value itself
// only gives the lambda a reason to run.
const bool kLibrariesMissing = [] {
  vorlent::platform::curl_library().open_instead("libvorlent-no-curl.so.4");
  vorlent::platform::vlc_library().open_instead("libvorlent-no-vlc.so.5");
  return true;
}();

// Keeps the text and title of a message instead of showing it, and answers questions with no or
// nothing, so no box waits for a user.
struct Boxes : vorlent::ui::Dialogs {
  std::vector<std::pair<std::string, std::string>> shown;  // text, title
  void message(wxWindow*, const wxString& text, const wxString& title, vorlent::ui::BoxKind) override {
    shown.emplace_back(text.utf8_string(), title.utf8_string());
  }
  bool ask_yes_no(wxWindow*, const wxString&, const wxString&) override { return false; }
  std::optional<wxString> ask_text(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return std::nullopt;
  }
};

}  // namespace

TEST(MissingLibraries, EveryTransferFailsAsANetworkError) {
  ASSERT_TRUE(kLibrariesMissing);
  vorlent::testing::FakeService fake;
  // With a good reply ready, a transfer that did get through would succeed and reach ADD_FAILURE;
  // the error can then only come from this side of the service.
  fake.get("/x/web-interface/nav", vorlent::testing::Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  vorlent::service::HttpSession session({}, true, fake.config());
  vorlent::service::HttpRequest req;
  req.url = "https://api.bilibili.com/x/web-interface/nav";
  try {
    session.send(req);
    ADD_FAILURE() << "a transfer without the library";
  } catch (const vorlent::service::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open libvorlent-no-curl.so.4"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(session.cookies().empty());

  vorlent::testing::FakeRuntime rt;
  vorlent::service::BiliClient client(std::nullopt, 0, 0.5, rt.runtime(), fake.config());
  try {
    client.get_video_info(std::string("BV1xx411c7mD"));
    ADD_FAILURE() << "a service call without the library";
  } catch (const vorlent::service::BiliApiError& e) {
    EXPECT_NE(std::string(e.what()).find("网络请求失败，请检查网络连接"), std::string::npos) << e.what();
  }
  // Counts for both the session and the client above: neither got as far as the fake service.
  EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(MissingLibraries, TheBuiltInPlayerSaysSoAndTheAudioPlayerPlaysNothing) {
  Boxes boxes;
  vorlent::playback::PlayerOpenArgs args;
  // The empty deleter lets the stack keep ownership of boxes, which therefore has to outlive every
  // copy of this pointer.
  args.dialogs = std::shared_ptr<vorlent::ui::Dialogs>(&boxes, [](vorlent::ui::Dialogs*) {});
  args.video_url = "https://upos-sz-upcdnbda2.bilivideo.com/v.m4s";
  EXPECT_EQ(vorlent::playback::play_video_main(nullptr, std::move(args)), nullptr);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].first, "libvlc 支持未安装或无法加载，内置播放器不可用");
  EXPECT_EQ(boxes.shown[0].second, "错误");
  // Runs what may still be queued after the refused opening, while boxes is alive.
  wxTheApp->ProcessPendingEvents();

  EXPECT_FALSE(vorlent::playback::play_audio_stream("https://upos-sz-upcdnbda2.bilivideo.com/a.m4s", "曲"));
  auto player = vorlent::playback::get_audio_player();
  // The player object is there even though nothing can play, and its controls have to bear being
  // called in that state.
  ASSERT_NE(player, nullptr);
  player->toggle_play_pause();
  player->set_volume(0.5);
  vorlent::playback::cleanup_audio_player();

  const std::filesystem::path tone = std::filesystem::path(std::getenv("HOME")) / "tone.wav";
  // The temporary stream closes at the end of this statement, so the file is on disk before play
  // is called and its absence cannot be the reason for the failure.
  std::ofstream(tone, std::ios::binary) << "RIFF";
  vorlent::platform::SoundPlayer sounds;
  std::string error;
  EXPECT_FALSE(sounds.play(tone, &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(tone);
}
