// Builds the real main window and the room's chat over it, and lets an
// AT-SPI client (the script named on the command line) read the chat while
// the event loop runs.
#include <wx/app.h>
#include <wx/init.h>

#include <gdk/gdkkeysyms.h>

#include <map>
#include <string>

#include "app/main_window.h"
#include "app/shell/main_list.h"
#include "app/startup.h"
#include "platform/tolk_reader.h"
#include "service/bili_api.h"
#include "support/atspi_script.h"
#include "support/check_program.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/temp_home.h"
#include "sync/ui/sync_feature.h"
#include "sync/ui/sync_message_dialog.h"
#include "ui/text.h"

using namespace vorlent;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vorlent::testing::CheckToolkit toolkit(argv);
  if (!toolkit.started) return 2;
  int code = 1;
  {
    vorlent::testing::FakeService fake;
    app::MainFrame* frame = vorlent::testing::open_check_main_window(fake);
    if (!frame) return 1;
    frame->Show();
    vorlent::testing::pump(300);

    app::SyncMessageDialog* chat = nullptr;
    auto message = [](const char* user, const char* text, std::int64_t ts) {
      return service::Json{{"type", "chat_message"}, {"username", user}, {"message", text}, {"timestamp", ts}};
    };
    const std::map<std::string, vorlent::testing::ScriptAction> actions = {
        {"chat", [&](const auto&) {
           // No connection: the rows come from here, as the room would send them.
           chat = new app::SyncMessageDialog(frame, frame->sync(), nullptr);
           chat->load_history(service::Json::array({message("甲", "你好", 3600), message("乙", "晚上好", 7322)}));
           chat->Show();
           vorlent::testing::give_keyboard_focus(chat);
         }},
        {"focus_messages", [&](const auto&) {
           chat->message_list().set_focus();
           chat->message_list().select(0);
           chat->message_list().focus_row(0);
         }},
        {"down", [&](const auto&) { vorlent::testing::press_key(chat, GDK_KEY_Down); }},
        {"more", [&](const auto&) { chat->add_message(message("丙", "新消息", 86399)); }},
    };
    code = vorlent::testing::run_atspi_script(argv[1], actions);
    vorlent::testing::close_check_windows(frame);
  }
  return code;
}
