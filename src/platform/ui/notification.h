#pragma once
// Desktop notifications (libnotify through wx). Without a notification
// daemon the call returns quickly and reports a quiet failure.
#include <string>

class wxWindow;

namespace vorlent::platform {

// Notification servers read the body (and some the title) as markup; texts
// from other users are escaped so that "<b>x</b>" shows as typed.
std::string escape_notification_markup(const std::string& text);

// Shows one notification with an information icon for five seconds (title and
// message escaped); false
// with the reason in `error` when it could not be shown. GUI thread.
bool show_notification(wxWindow* parent, const std::string& title, const std::string& message,
                       std::string* error = nullptr);

}  // namespace vorlent::platform
