#pragma once
// The modal text entry of a danmaku: "发送" only with a text that is not
// blank, "表情" inserting the picked emote at the caret.
#include <wx/dialog.h>

#include <functional>
#include <optional>
#include <string>

#include "app/shell/ports/emote_port.h"

class wxButton;
class wxTextCtrl;

namespace vorlent::playback {

// Shows the emote picker over the dialog; no value when nothing was picked.
using EmotePicker = std::function<std::optional<app::PickedEmote>(wxWindow* parent)>;

class DanmakuInputDialog : public wxDialog {
 public:
  DanmakuInputDialog(wxWindow* parent, const std::string& prompt_text, EmotePicker pick_emote);

  wxString GetValue() const;
  wxTextCtrl* text() const { return text_; }
  wxButton* send_button() const { return send_; }
  wxButton* emote_button() const { return emote_; }
  void on_emote();

 private:
  void update_send();
  void try_send();

  EmotePicker pick_emote_;
  wxTextCtrl* text_ = nullptr;
  wxButton* send_ = nullptr;
  wxButton* emote_ = nullptr;
};

// Any text that is not only white space, trimmed.
std::string trimmed_danmaku(const wxString& value);

}  // namespace vorlent::playback
