// The main window closes while its player plays, or just after the player's
// window has gone; the players run on the media seam.
#include <gdk/gdkkeysyms.h>
#include <wx/weakref.h>

#include "player_recording.h"
#include "support/list_window.h"

namespace vorlent::testing {
namespace {

struct MainWindowClose : ListWindow, PlayerRecording {};

// The player window's late notices never reach the main window and its
// features, which are gone: under the sanitizers a read of them stops the
// test.
TEST_F(MainWindowClose, DropsThePlayersLateNotices) {
  serve_a_live_room(fake);
  auto media = std::make_shared<test::FakePlayerState>();
  struct Case {
    const char* name;
    bool room;          // a live room, else a video
    bool plays;         // its window opens (the media seam is there)
    bool closed_first;  // the player's window closes just before the main window
  } cases[] = {{"a room plays", true, true, false},
               {"a room's window has just closed", true, true, true},
               {"a room's window could not start", true, false, false},
               {"a video plays", false, true, false},
               {"a video's window has just closed", false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(open(false));
    shell().player_mode = "builtin";
    record(*frame, c.plays ? media : nullptr);
    auto told = std::make_shared<int>(0);
    on_prepare = [told](playback::PlayerOpenArgs& a) { count_close_notices(a, told); };
    if (c.room) {
      show_rows("live", {{{"item_type", "live_room"}, {"room_id", 36}, {"title", "标题"}}});
      put_cursor(0);
      key(GDK_KEY_Return);
      ASSERT_TRUE(pump_until([&] { return !opened.empty(); }, 5000));
    } else {
      frame->playback()._play_with_player("https://upos.example/v.m4s", "视频", {}, std::nullopt, "BV1xx411c7mD");
      ASSERT_EQ(opened.size(), 1u);
    }
    auto* player = frame->playback().current_player_window;
    EXPECT_EQ(player != nullptr, c.plays);
    if (player && c.closed_first) player->Close();
    wxWeakRef<app::MainFrame> main_window(frame);
    // A window that could not start is closed at once, and its notice may
    // come while the main window still lives: only later ones count.
    *told = 0;
    frame->Close(true);
    frame = nullptr;
    ASSERT_TRUE(pump_until([&] { return !main_window; }, 5000));
    ASSERT_TRUE(wait_out_close_notices());
    EXPECT_EQ(*told, 0);
    opened.clear();
    statuses.clear();
    on_prepare = nullptr;
  }
}

}  // namespace
}  // namespace vorlent::testing
