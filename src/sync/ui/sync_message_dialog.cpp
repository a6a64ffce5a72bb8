/*
 * Builds the room's chat window and carries a typed message from the input to the room connection.
 * Enter, the button and Alt+S all end in on_send, which asks for the user's name and id on a
 * worker and sends the frame back on the GUI thread. Chat frames become rows through add_message,
 * singly or from load_history.
 */
#include "sync/ui/sync_message_dialog.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/shell/main_list.h"
#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/focus_keeper.h"
#include "service/bili_api.h"
#include "sync/sync_frames.h"
#include "sync/sync_rules.h"
#include "sync/ui/sync_feature.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::app {

using service::Json;

// The connection is fixed here for the window's whole life: no method replaces websocket_, so
// another connection needs another window.
SyncMessageDialog::SyncMessageDialog(wxWindow* parent, SyncFeature& room,
                                     std::shared_ptr<sync::RoomConnection> websocket)
    : wxFrame(parent, wxID_ANY, u8("房间消息"), wxDefaultPosition, wxSize(500, 600),
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      room_(room),
      websocket_(std::move(websocket)),
      parent_frame_(parent) {
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(panel, wxID_ANY, u8("消息")), 0, wxLEFT | wxTOP, 5);
  // The accessible table of every other list: read row by row.
  message_list_ = new MainList(panel, wxID_ANY, wxDV_SINGLE | wxDV_NO_HEADER);
  message_list_->set_columns({{u8("消息"), 480}});
  platform::set_accessible_name(message_list_->control(), u8("消息"));
  sizer->Add(message_list_->control(), 1, wxEXPAND | wxALL, 5);
  sizer->Add(new wxStaticText(panel, wxID_ANY, u8("输入")), 0, wxLEFT, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  input_text_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER);
  platform::set_accessible_name(input_text_, u8("输入"));
  send_button_ = new wxButton(panel, wxID_ANY, u8("发送(S)"));
  send_button_->Enable(false);
  // A send empties the input and disables the button: the user writes on.
  platform::set_focus_while_disabled(send_button_, input_text_);
  row->Add(input_text_, 1, wxEXPAND | wxRIGHT, 5);
  row->Add(send_button_, 0);
  sizer->Add(row, 0, wxEXPAND | wxALL, 5);
  panel->SetSizer(sizer);

  input_text_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { on_text_changed(); });
  input_text_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_send(); });
  send_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_send(); });
  wxAcceleratorEntry accel(wxACCEL_ALT, 'S', send_button_->GetId());
  SetAcceleratorTable(wxAcceleratorTable(1, &accel));
  // The accelerator arrives as a menu event with the button's id, not as a click, so the button's
  // state has to be tested here.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    if (send_button_->IsEnabled()) on_send();
  }, send_button_->GetId());
  Bind(wxEVT_CHAR_HOOK, &SyncMessageDialog::on_char_hook, this);
  Bind(wxEVT_CLOSE_WINDOW, &SyncMessageDialog::on_close, this);
  if (parent) CentreOnParent();
}

void SyncMessageDialog::focus_input() { input_text_->SetFocus(); }

// Blanks alone count as empty, by the same trim as in on_send.
void SyncMessageDialog::on_text_changed() {
  send_button_->Enable(!sync::trim_blanks(ui::to_utf8(input_text_->GetValue())).empty());
}

void SyncMessageDialog::on_send() {
  const std::string text = sync::trim_blanks(ui::to_utf8(input_text_->GetValue()));
  // Enter gets here even while the button is disabled, so empty text is tested again. sending_
  // lets one message through at a time: a second Enter before the first has finished does nothing.
  if (text.empty() || !websocket_ || sending_) return;
  sending_ = true;
  Shell& shell = room_.shell();
  auto client = shell.client;
  // The continuation keeps its own reference to the connection; the worker gets the client alone
  // and touches no member of the window.
  auto ws = websocket_;
  auto fail = [this](const std::string& error) {
    Shell& s = room_.shell();
    if (s.dialogs) s.dialogs->message(this, u8("发送消息失败: ") + u8(error), u8("错误"), ui::BoxKind::Error);
  };
  // The user is asked for on a worker; the frame goes out from here.
  ui::run_in_background(
      this,
      [client] {
        if (!client) throw std::runtime_error("账号未登录");
        Json user = client->get_user_info();
        std::string name = service::text_at(user, "uname");
        std::int64_t mid = service::int_at(user, "mid", 0);
        // A mid of 42 is sent as "42", a mid of 0 as an empty string.
        return std::make_pair(name.empty() ? std::string(sync::kAnonymous) : name,
                              mid ? std::to_string(mid) : std::string());
      },
      [this, ws, text, fail](std::pair<std::string, std::string> user) {
        // Reset on both outcomes and before an error box can open; left set, it would block every
        // later send from this window.
        sending_ = false;
        std::string error;
        // A failed send returns before the input is cleared, so the text stays there for another
        // try.
        if (!ws->send(sync::send_message_frame(text, user.first, user.second), &error)) {
          fail(error);
          return;
        }
        input_text_->Clear();
        send_button_->Enable(false);
      },
      [this, fail](const ui::WorkError& e) {
        sending_ = false;
        fail(e.message);
      },
      shell.gate);
}

void SyncMessageDialog::add_message(const Json& frame, bool play_sound) {
  message_list_->append_row({u8(sync::chat_header(frame))});
  message_list_->append_row({u8(sync::chat_text(frame))});
  // With four rows present, a new message takes rows 4 and 5, and this scrolls to row 5, its text.
  message_list_->ensure_visible(message_list_->row_count() - 1);
  if (!play_sound || !room_.play_sound) return;
  // The sender as the join named the user.
  const bool own = sync::is_own_message_in_window(frame, room_.join_username, room_.join_bili_id);
  room_.play_sound(own ? "SentMsg.wav" : "RecvMsg.wav");
}

void SyncMessageDialog::load_history(const Json& messages) {
  // Emptied before the type check, so anything but an array leaves an empty list.
  message_list_->clear();
  if (!messages.is_array()) return;
  for (const auto& m : messages) add_message(m, false);
}

// The hook sees a key before the focused control does; without Skip() the key would stop here.
void SyncMessageDialog::on_char_hook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
    // In the input Esc goes on to the field and closes nothing.
    if (wxWindow::FindFocus() == input_text_) {
      event.Skip();
      return;
    }
    Close();
    return;
  }
  event.Skip();
}

void SyncMessageDialog::on_close(wxCloseEvent& event) {
  // The room's pointer is cleared only if it still names this window, and before the deferred
  // destruction, so it is not left dangling.
  if (room_.sync_message_dialog == this) room_.sync_message_dialog = nullptr;
  if (event.CanVeto()) event.Veto();
  Hide();
  // Destroyed once this event has been handled.
  CallAfter([this] { Destroy(); });
}

}  // namespace vorlent::app
