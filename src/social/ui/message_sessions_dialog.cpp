/*
 * Lists private-message conversations fetched on a worker and lets the user open, delete or
 * refresh them by key, double click or context menu. The worker only builds data; its completion
 * callback replaces sessions_ and user_cards_ and then redraws. Row n of the list box stands for
 * sessions_[n], so the two must change together. Closing a conversation or deleting one asks for a
 * fresh load instead of editing the held list.
 */
#include "social/ui/message_sessions_dialog.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/log.h"
#include "ui/announcer.h"
#include "platform/ui/accessible_name.h"
#include "service/bili_api.h"
#include "social/message_rules.h"
#include "social/ui/message_detail_dialog.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;

namespace {

// Carries the worker's whole result to the completion callback, so the dialog's members are not
// touched off the GUI thread.
struct Fetched {
  std::vector<Json> sessions;
  std::optional<Json> cards;  // none: the previous mapping stays
};

}  // namespace

MessageSessionsDialog::MessageSessionsDialog(wxWindow* parent, Shell& shell, std::int64_t my_uid,
                                             std::string my_name)
    : wxDialog(parent, wxID_ANY, u8("私信"), wxDefaultPosition, wxSize(800, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      shell_(shell),
      my_uid_(my_uid),
      my_name_(std::move(my_name)) {
  auto* heading = new wxStaticText(this, wxID_ANY, u8("私信"));
  wxFont bold = heading->GetFont();
  bold.SetPointSize(12);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(bold);
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
  status_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  auto* close = new wxButton(this, wxID_CANCEL, u8("关闭"));
  platform::set_accessible_name(list_, u8("会话列表"));
  platform::set_accessible_name(close, u8("关闭"));
  platform::set_mnemonic_target(heading, list_);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(status_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  bottom->Add(close, 0, wxALL, 5);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(heading, 0, wxALL, 10);
  column->Add(list_, 1, wxEXPAND | wxALL, 10);
  column->Add(bottom, 0, wxEXPAND);
  SetSizer(column);

  choose_from_menu = [this](wxMenu& menu) { return GetPopupMenuSelectionFromUser(menu); };
  // ShowModal blocks until the conversation closes, which is why on_open_session can reload
  // straight after calling this.
  open_conversation = [this](std::int64_t talker, const std::string& name) {
    MessageDetailDialog dlg(this, shell_, talker, name, my_uid_, my_name_);
    dlg.ShowModal();
  };

  const int id_open = NewControlId(), id_refresh = NewControlId(), id_delete = NewControlId();
  // The table turns these keys into wxEVT_MENU events, so the handlers below bind that event
  // although the dialog has no menu bar.
  wxAcceleratorEntry keys[] = {{wxACCEL_NORMAL, WXK_RETURN, id_open},
                               {wxACCEL_NORMAL, WXK_NUMPAD_ENTER, id_open},
                               {wxACCEL_NORMAL, WXK_F5, id_refresh},
                               {wxACCEL_NORMAL, WXK_DELETE, id_delete}};
  SetAcceleratorTable(wxAcceleratorTable(4, keys));
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_open_session(); }, id_open);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_refresh(); }, id_refresh);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_delete_session(); }, id_delete);
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { on_open_session(); });
  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { on_context_menu(); });

  CentreOnScreen();
  // Needs list_ and status_ to exist already, since it sets the status line before the worker
  // starts.
  load_sessions();
  list_->SetFocus();
}

std::string MessageSessionsDialog::status_text() const { return to_utf8(status_->GetLabel()); }

void MessageSessionsDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  const std::string text = said.with(detail);
  status_->SetLabel(u8(text));
  ui::speak_status(this, text, said.heard);
}

void MessageSessionsDialog::load_sessions() {
  // A call during a running load is dropped, not queued: F5 pressed twice starts one fetch. Both
  // callbacks must clear loading_, or no later load could start.
  if (loading_) return;
  loading_ = true;
  set_status(kLoading);
  // Copied into a local so that the worker lambda captures the client and not the dialog.
  auto client = shell_.client;
  ui::run_in_background(
      this,
      [client] {
        Fetched out;
        Json reply = client->get_message_sessions();
        Json& list = reply["session_list"];
        std::vector<std::int64_t> ids;
        if (list.is_array())
          for (auto& s : list) {
            // The id has to be read before the entry is moved from on the next line. A zero id is
            // left out of the card request, but its session still gets a row.
            if (std::int64_t id = service::int_at(s, "talker_id")) ids.push_back(id);
            out.sessions.push_back(std::move(s));
          }
        if (!ids.empty()) out.cards = social::card_mapping(client->get_user_cards(ids));
        return out;
      },
      [this](Fetched out) {
        // Sessions and cards are both stored before update_list, because each row's text is built
        // from the two.
        sessions_ = std::move(out.sessions);
        if (out.cards) user_cards_ = std::move(*out.cards);
        update_list();
        set_status(kCount, std::to_string(sessions_.size()));
        loading_ = false;
      },
      [this](const ui::WorkError& e) {
        if (e.service_error)
          set_status(kLoadFailed, e.message);
        else
          log_error("加载私信会话失败: " + e.message);
        loading_ = false;
      },
      shell_.gate);
}

void MessageSessionsDialog::update_list() {
  list_->Clear();
  wxArrayString rows;
  for (const auto& s : sessions_) rows.Add(u8(social::session_row(s, user_cards_)));
  // An empty list has no row 0 to select. Otherwise each redraw puts the selection back on the
  // first row, wherever it was before.
  if (!rows.empty()) {
    list_->Append(rows);
    list_->SetSelection(0);
  }
}

void MessageSessionsDialog::on_refresh() { load_sessions(); }

// Returns null after telling the user to pick a row, so callers just return. The pointer goes into
// sessions_ and dies when a load replaces that vector; callers therefore copy the id and name
// before opening anything modal, during which a load may finish.
const Json* MessageSessionsDialog::selected_session() {
  int row = list_->GetSelection();
  if (row < 0 || static_cast<std::size_t>(row) >= sessions_.size()) {
    shell_.dialogs->message(this, u8("请先选择一个会话"), u8("提示"), BoxKind::Information);
    return nullptr;
  }
  return &sessions_[static_cast<std::size_t>(row)];
}

void MessageSessionsDialog::on_open_session() {
  const Json* s = selected_session();
  if (!s) return;
  std::int64_t talker = service::int_at(*s, "talker_id");
  std::string name = social::partner_name(user_cards_, talker);
  if (open_conversation) open_conversation(talker, name);
  load_sessions();
}

void MessageSessionsDialog::on_delete_session() {
  const Json* s = selected_session();
  if (!s) return;
  std::int64_t talker = service::int_at(*s, "talker_id");
  std::string name = social::partner_name(user_cards_, talker);
  if (!shell_.dialogs->ask_question(this, u8("确定要删除与 " + name + " 的会话吗？"), u8("确认删除"),
                                    u8("是"), u8("否")))
    return;
  auto client = shell_.client;
  ui::run_in_background(
      this, [client, talker] { return client->remove_session(talker); },
      [this](bool removed) {
        if (removed)
          load_sessions();
        else
          shell_.dialogs->message(this, u8("删除失败"), u8("错误"), BoxKind::Error);
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8("删除失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
      },
      shell_.gate);
}

void MessageSessionsDialog::on_context_menu() {
  wxMenu menu;
  menu.Append(ID_OPEN, u8("打开对话"));
  menu.Append(ID_DELETE, u8("删除会话"));
  menu.AppendSeparator();
  menu.Append(ID_REFRESH, u8("刷新\tF5"));
  // The popup returns the chosen id instead of sending an event, so the actions are called here.
  // Dismissing the menu matches no case and does nothing.
  switch (choose_from_menu(menu)) {
    case ID_OPEN: on_open_session(); break;
    case ID_DELETE: on_delete_session(); break;
    case ID_REFRESH: on_refresh(); break;
    default: break;
  }
}

}  // namespace vorlent::app
