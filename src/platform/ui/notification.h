#pragma once
// Desktop notifications (libnotify through wx). Without a notification
// daemon the call returns quickly and reports a quiet failure.
#include <string>

class wxWindow;

namespace vorlent::platform {

// Shows one notification with an information icon for five seconds; false
// with the reason in `error` when it could not be shown. GUI thread.
bool show_notification(wxWindow* parent, const std::string& title, const std::string& message,
                       std::string* error = nullptr);

}  // namespace vorlent::platform
