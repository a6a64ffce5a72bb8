#include <wx/dialog.h>

#include "platform/ui/retired_dialog.h"

namespace vorlent::platform {

// The native dialogs are gone once they answer.
void retire_dialog(wxDialog* dialog, std::chrono::milliseconds) {
  if (dialog) dialog->Destroy();
}

}  // namespace vorlent::platform
