#include "platform/ui/notification.h"

#include <wx/notifmsg.h>

namespace vorlent::platform {

bool show_notification(wxWindow* parent, const std::string& title, const std::string& message,
                       std::string* error) {
  wxNotificationMessage note(wxString::FromUTF8(title), wxString::FromUTF8(message), parent,
                             wxICON_INFORMATION);
  if (!note.Show(5)) {
    if (error) *error = "the desktop refused the notification";
    return false;
  }
  return true;
}

}  // namespace vorlent::platform
