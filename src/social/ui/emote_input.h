#pragma once
// What the comment and message dialogs do with a picked emote: a static one
// is typed into the input, an animated one is sent as a message of its own.
#include <functional>
#include <optional>
#include <string>

#include "app/shell/ports/emote_port.h"
#include "app/shell/shell.h"
#include "social/ui/emote_picker_dialog.h"

class wxTextCtrl;
class wxWindow;

namespace vorlent::app {

// Shows the emote picker over `parent`; no value when the user cancelled.
std::optional<PickedEmote> pick_emote_over(wxWindow* parent, Shell& shell,
                                           EmoteLoadFailure on_failure = EmoteLoadFailure::Box);

// A static emote's code goes into `input` at the caret. An animated one is
// sent by `send` on a worker; then "发送表情成功" is shown and `reload` runs
// on the dialog, or the failure is shown.
void use_picked_emote(wxWindow* dialog, Shell& shell, wxTextCtrl* input,
                      const std::optional<PickedEmote>& picked,
                      std::function<void(const std::string& text)> send,
                      std::function<void()> reload);

}  // namespace vorlent::app
