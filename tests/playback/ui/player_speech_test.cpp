// The built-in player's speech against the real speech-dispatcher: speech
// that comes up after the program started counts.
#include <gdk/gdkkeysyms.h>

#include "platform/speech.h"
#include "playback/ui/main_player_window.h"
#include "service/bili_api.h"
#include "support/demo_media.h"
#include "support/list_window.h"
#include "support/no_screen_reader.h"
#include "support/speech_daemon.h"
#include "support/temp_folder.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

struct PlayerSpeech : ListWindow {
  void TearDown() override {
    ListWindow::TearDown();
    platform::cleanup_tolk();
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
  }
};

// No screen reader and no speech-dispatcher at the start: the start-up finds
// no speech. The daemon starts after the player opened; T then tells the
// time, heard through it.
TEST_F(PlayerSpeech, TimeIsHeardOnceSpeechComesUpAfterTheStart) {
  SpeechDaemon daemon;
  const std::string address = daemon.address();
  platform::cleanup_tolk();
  platform::set_screen_reader_factory(
      [address] { return std::make_unique<NoScreenReaderFound>(platform::make_system_screen_reader(address)); });
  ASSERT_TRUE(open(false));
  ASSERT_FALSE(shell().tolk_available.get()) << "no speech at the start";
  EXPECT_FALSE(platform::speech_available());

  TempFolder media_folder("player-speech");
  DemoMedia media(media_folder.path());
  ASSERT_TRUE(media.ok());
  playback::PlayerOpenArgs a;
  a.title = "时间";
  a.video_url = media.video_url();
  a.audio_url = media.audio_url();
  a.headers = {{"Referer", "https://www.bilibili.com/"}, {"User-Agent", service::kDefaultUserAgent}};
  a.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
  a.dialogs = dialogs;
  playback::MainPlayerWindow* window = frame->playback().open_player_window(std::move(a));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pump_until([&] { return window->IsShown() && window->vlc_player(); }, 10000));

  ASSERT_TRUE(daemon.start()) << daemon.log();
  ASSERT_TRUE(pump_until([] { return platform::speech_available(); }, 20000)) << "the daemon was not found";
  give_keyboard_focus(window);
  press_key(window, GDK_KEY_t);
  EXPECT_TRUE(pump_until([&] { return daemon.wait_heard("当前时间", 0); }, 20000)) << daemon.log();
  window->Close();
  pump(100);
}

}  // namespace
