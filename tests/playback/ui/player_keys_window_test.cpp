// The built-in player over the real main window: keys typed in the player
// are the player's, and none of the main window's shortcuts runs from there.
#include "fake_player.h"
#include "playback/ui/main_player_window.h"
#include "support/list_window.h"
#include "support/main_window_keys.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

struct PlayerOverMain : ListWindow {};

TEST_F(PlayerOverMain, MainWindowShortcutsNeverRunFromThePlayer) {
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "视频"}, {"bvid", "BV1GJ411x7h7"}, {"aid", 170001}}});
  shell().list->select(0);
  auto state = std::make_shared<test::FakePlayerState>();
  playback::PlayerOpenArgs a;
  a.title = "按键测试";
  a.video_url = "https://upos.example/v.m4s";
  a.make_backend = [state](const std::vector<std::string>&) { return std::make_shared<test::FakeBackend>(state); };
  a.dialogs = std::make_shared<RecordingDialogs>();
  playback::MainPlayerWindow* window = frame->playback().open_player_window(std::move(a));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pump_until([&] { return window->IsShown(); }, 5000));
  ASSERT_EQ(window->GetParent(), frame);
  give_keyboard_focus(window);
  pump(200);
  const std::size_t requests = fake.requests().size();
  const std::size_t boxes = dialogs->boxes.size();

  for (const auto& k : kMainWindowShortcuts) {
    // The player's own keys: Esc, S (send danmaku), Q, D and T.
    const std::string name = k.name;
    if (name == "Esc" || name == "Alt+S" || name == "Ctrl+Q" || name == "Ctrl+D" || name == "Ctrl+T") continue;
    SCOPED_TRACE(name);
    MainWindowCommands commands(frame);
    press_key(window, k.keyval, k.mods);
    pump(80);
    EXPECT_TRUE(commands.ids.empty());
    EXPECT_EQ(frame->playback().current_player_window, window);
    EXPECT_TRUE(frame->IsShown() && !frame->IsIconized());
  }
  pump(200);
  EXPECT_EQ(fake.requests().size(), requests);
  EXPECT_EQ(dialogs->boxes.size(), boxes);
  EXPECT_EQ(shell().mode, "home");
  EXPECT_EQ(shell().list->selected_index(), 0);

  // The player still has its own keys: Space pauses.
  state->take();
  press_key(window, GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] {
    auto calls = state->take();
    return std::find(calls.begin(), calls.end(), "pause") != calls.end();
  }, 5000));
}

}  // namespace
