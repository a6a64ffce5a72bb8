/*
 * Title and message both pass through one escaper before wx shows them, and a refusal comes back
 * as false with a reason.
 */
#include "platform/ui/notification.h"

#include <wx/notifmsg.h>

namespace vorlent::platform {

std::string escape_notification_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The output is never rescanned, so an added & stays single: a<b becomes a&lt;b, and a typed
  // &lt; becomes &amp;lt;.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool show_notification(wxWindow* parent, const std::string& title, const std::string& message,
                       std::string* error) {
  wxNotificationMessage note(wxString::FromUTF8(escape_notification_markup(title)),
                             wxString::FromUTF8(escape_notification_markup(message)), parent,
                             wxICON_INFORMATION);
  if (!note.Show(5)) {
    // A success leaves the caller's string untouched.
    if (error) *error = "the desktop refused the notification";
    return false;
  }
  return true;
}

}  // namespace vorlent::platform
