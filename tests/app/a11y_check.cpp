// Builds the real main window with rows and lets an AT-SPI client (the
// script named on the command line) inspect it while the event loop runs.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "app/main_window.h"
#include "app/startup.h"
#include "fake_player.h"
#include "lists/ui/lists_feature.h"
#include "platform/tolk_reader.h"
#include "playback/ui/main_player_window.h"
#include "service/bili_api.h"
#include "support/atspi_script.h"
#include "support/check_program.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/temp_home.h"
#include "ui/text.h"

using namespace vorlent;

// Runs the main window against a fake service as a helper process for an accessibility script. It
// starts the toolkit, opens the window, puts two rows in its list and maps action names to things
// a user or the program would do. The script then runs and triggers those actions by name. The
// exit code is 2 when no script is named or the toolkit does not start, 1 when the window does not
// open, and otherwise what the script run returned.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vorlent::testing::CheckToolkit toolkit(argv);
  if (!toolkit.started) return 2;
  std::string script = argv[1];
  int code = 1;
  {
    // Declared in this inner block, the fake service outlives the window closed at its end, and is
    // itself destroyed while the toolkit is still up.
    vorlent::testing::FakeService fake;
    fake.with_wbi_keys();
    fake.get("/x/web-interface/wbi/index/top/feed/rcmd",
             vorlent::testing::Reply::sample("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json"));
    app::MainFrame* frame = vorlent::testing::open_check_main_window(fake);
    if (!frame) return 1;
    auto& s = frame->shell();
    // These rows go straight into the list control, so the list has known text without any reply
    // being loaded.
    s.list->append_row({app::u8("第一个视频"), app::u8("作者甲"), "2024-01-01", "3:00"});
    s.list->append_row({app::u8("第二个视频"), app::u8("作者乙"), "2024-02-02", "12:34"});
    frame->Show();
    // Lets the loop handle the showing of the window before the script looks at it.
    vorlent::testing::pump(300);

    auto player_state = std::make_shared<vorlent::test::FakePlayerState>();
    // The lambdas capture the locals of this block by reference, so the map must not be used after
    // the block ends.
    const std::map<std::string, vorlent::testing::ScriptAction> actions = {
        {"home", [&](const auto&) { frame->lists()._load_home_first(); }},
        {"status_again_then_other", [&](const auto&) {
           // Sets the text already shown, then a different one, so the script can compare a
           // repeated status with a changed one.
           s.set_status(s.status->GetStatusText());
           s.set_status(app::u8("状态已变"));
         }},
        {"focus_search", [&](const auto&) { s.search_ctrl->SetFocus(); }},
        {"alt_x", [&](const auto&) { vorlent::testing::press_key(frame, GDK_KEY_x, vorlent::testing::kAlt); }},
        {"down", [&](const auto&) { vorlent::testing::press_key(frame, GDK_KEY_Down); }},
        {"focus_list", [&](const auto&) { s.list->set_focus(); }},
        {"alt_tap", [&](const auto&) { vorlent::testing::tap_alt(frame); }},
        {"right", [&](const auto&) { vorlent::testing::press_key(frame, GDK_KEY_Right); }},
        {"s", [&](const auto&) { vorlent::testing::press_key(frame, GDK_KEY_s); }},
        {"close_menu", [&](const auto&) {
           // Esc in the open menu, which holds the keys while it shows.
           for (size_t i = 0; i < frame->GetMenuBar()->GetMenuCount(); ++i) {
             GtkWidget* popup = frame->GetMenuBar()->GetMenu(i)->m_menu;
             // Only a menu that is showing is mapped, so closed menus get no key.
             if (gtk_widget_get_mapped(popup))
               vorlent::testing::press_key_on(gtk_widget_get_window(gtk_widget_get_toplevel(popup)),
                                              GDK_KEY_Escape);
           }
         }},
        {"box", [&](const std::function<void()>& started) {
           started();  // the box holds the loop until the script presses its button
           wxMessageBox(app::u8("这是一条提示"), app::u8("提示"), wxOK | wxICON_INFORMATION, frame);
         }},
        {"player", [&](const auto&) {
           playback::PlayerOpenArgs a;
           a.title = "测试视频";
           a.video_url = "https://upos.example/v.m4s";
           // Captures the state by value because the factory is moved into the player and may run
           // after this action has returned. It ignores its arguments and gives a fake backend, so
           // the address above is never played by it.
           a.make_backend = [player_state](const std::vector<std::string>&) {
             return std::make_shared<vorlent::test::FakeBackend>(player_state);
           };
           playback::play_video_main(nullptr, std::move(a));
         }},
    };

    code = vorlent::testing::run_atspi_script(script, actions);
    // Must come before the block ends, since the window still refers to the fake service.
    vorlent::testing::close_check_windows(frame, false);
  }
  return code;
}
