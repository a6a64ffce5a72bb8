/*
 * Lets a dialog pick an emote and then act on it. One function runs the picker and returns a copy
 * of the choice; the other inserts the emote's code into the text field or sends it from a
 * background task. The static path is finished when the call returns, while the animated path ends
 * later in callbacks.
 */
#include "social/ui/emote_input.h"

#include <wx/textctrl.h>

#include <algorithm>

#include "social/ui/emote_picker_dialog.h"
#include "ui/background.h"

namespace vorlent::app {

std::optional<PickedEmote> pick_emote_over(wxWindow* parent, Shell& shell, EmoteLoadFailure on_failure) {
  EmotePickerDialog picker(parent, shell, on_failure);
  if (picker.ShowModal() != wxID_OK || !picker.selected_emote) return std::nullopt;
  return PickedEmote{*picker.selected_emote, picker.selected_is_animated};
}

void use_picked_emote(wxWindow* dialog, Shell& shell, wxTextCtrl* input,
                      const std::optional<PickedEmote>& picked,
                      std::function<void(const std::string& text)> send,
                      std::function<void()> reload) {
  if (!picked) return;
  if (!picked->animated) {
    wxString code = u8(picked->text);
    wxString value = input->GetValue();
    // The caret is clamped to the text length so that both slices stay in range. With "abcd", the
    // caret at 2 and a code of 3 characters, the field becomes "ab" + code + "cd" and the caret
    // lands at 5.
    long at = std::min<long>(input->GetInsertionPoint(), static_cast<long>(value.length()));
    input->ChangeValue(value.Left(static_cast<size_t>(at)) + code + value.Mid(static_cast<size_t>(at)));
    // Focus first: GTK puts the caret at the end when an entry takes the focus.
    input->SetFocus();
    input->SetInsertionPoint(at + static_cast<long>(code.length()));
    return;
  }
  // The callbacks run after this function has returned and hold the shell by pointer, so it must
  // still exist then.
  Shell* s = &shell;
  ui::run_in_background(
      dialog, [send = std::move(send), text = picked->text] { send(text); },
      [dialog, s, reload = std::move(reload)] {
        s->dialogs->message(dialog, u8("发送表情成功"), u8("成功"), BoxKind::Information);
        reload();
      },
      [dialog, s](const ui::WorkError& e) {
        s->dialogs->message(dialog, u8("发送表情失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
      },
      shell.gate);
}

}  // namespace vorlent::app
