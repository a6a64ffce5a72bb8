#pragma once
// A status bar that screen readers can find and read: it carries the status
// bar role and its current text as its accessible name, and every change of
// the text (statuses, menu help) is reported to them as it happens.
#include <wx/statusbr.h>

namespace vorlent::platform {

class AccessibleStatusBar : public wxStatusBar {
 public:
  explicit AccessibleStatusBar(wxWindow* parent);

 protected:
  // Every SetStatusText, PushStatusText and PopStatusText passes here.
  void DoUpdateStatusText(int number) override;
};

}  // namespace vorlent::platform
