#include "ui/busy_control.h"

#include <wx/toplevel.h>

namespace vorlent::ui {

namespace {

// The focused control when it lies in the same window as `w`.
wxWindow* focus_in_window_of(wxWindow* w) {
  wxWindow* focus = wxWindow::FindFocus();
  if (!focus || focus == wxGetTopLevelParent(w)) return nullptr;
  return wxGetTopLevelParent(focus) == wxGetTopLevelParent(w) ? focus : nullptr;
}

}  // namespace

void BusyControl::start() {
  if (!control_) return;
  had_focus_ = focus_in_window_of(control_);
  control_->Disable();
}

void BusyControl::finish() {
  if (!control_) return;
  control_->Enable();
  wxWindow* back = had_focus_.get();
  had_focus_ = nullptr;
  if (back && back->IsEnabled() && back->IsShownOnScreen() && !focus_in_window_of(control_)) back->SetFocus();
}

}  // namespace vorlent::ui
