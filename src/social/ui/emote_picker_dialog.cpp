/*
 * Shows the emotes in a one-column list and returns the chosen one through public fields. The
 * constructor builds the controls and starts a background load, whose result fills the list and
 * the entry vector in the same order, so one row number serves both. Row activation and the Enter
 * key lead to the same chooser, which stores the entry and ends the dialog with OK.
 */
#include "social/ui/emote_picker_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "service/bili_api.h"
#include "ui/background.h"

namespace vorlent::app {

EmotePickerDialog::EmotePickerDialog(wxWindow* parent, Shell& shell, EmoteLoadFailure on_failure)
    : wxDialog(parent, wxID_ANY, u8("选择表情"), wxDefaultPosition, wxSize(600, 500)),
      shell_(shell),
      on_failure_(on_failure) {
  list_ = new MainList(this);
  list_->set_columns({{u8("表情"), 500}});
  platform::set_accessible_name(list_->control(), u8("表情列表"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消"));
  platform::set_accessible_name(cancel, u8("取消"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(list_->control(), 1, wxEXPAND | wxALL, 5);
  column->Add(cancel, 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(column);
  list_->on_activated = [this](int row) { choose(row); };
  // Enter is consumed here; other keys are skipped so that the list keeps its own navigation.
  list_->on_key_down = [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
      choose(list_->selected_index());
    else
      e.Skip();
  };
  load_panel();
  CentreOnScreen();
  list_->set_focus();
}

void EmotePickerDialog::load_panel() {
  // The worker gets its own copy of the client pointer and touches no member of the dialog.
  auto client = shell_.client;
  ui::run_in_background(
      this, [client] { return social::flatten_emotes(client->get_emote_list("reply")); },
      [this](std::vector<social::EmoteEntry> entries) {
        list_->clear();
        for (const auto& e : entries) list_->append_row({u8(e.text)});
        entries_ = std::move(entries);
        if (!entries_.empty()) {
          list_->select(0);
          list_->focus_row(0);
        }
        loaded_ = true;
      },
      [this](const ui::WorkError& e) {
        loaded_ = true;
        if (on_failure_ == EmoteLoadFailure::Quiet) {
          log_warning("加载表情包失败: " + e.message);
          return;
        }
        shell_.dialogs->message(this, u8("加载表情包失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
      },
      shell_.gate);
}

void EmotePickerDialog::choose(int row) {
  // Refuses a negative row, and any row before the load has come back, when entries_ is still
  // empty.
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
  selected_emote = entries_[static_cast<std::size_t>(row)].text;
  selected_is_animated = entries_[static_cast<std::size_t>(row)].animated;
  // EndModal is valid only while the dialog runs modally; otherwise just the return code is set
  // and the window stays open.
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK);
}

}  // namespace vorlent::app
