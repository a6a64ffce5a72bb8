#pragma once
// GTK takes the keyboard focus from a control that is disabled and gives it
// to nothing, and nothing gives it back once the control is enabled again: a
// reader hears nothing and no key works until Tab. A control disabled while
// its work runs goes through these two calls instead, and the focus returns
// to the control that had it, unless the user has put it somewhere else
// meanwhile.
#include <wx/weakref.h>
#include <wx/window.h>

namespace vorlent::ui {

class BusyControl {
 public:
  explicit BusyControl(wxWindow* control) : control_(control) {}
  // Disables the control, noting which control of its window has the focus.
  void start();
  // Enables it; when no control of its window has the focus now, the one
  // noted gets it back.
  void finish();

 private:
  wxWeakRef<wxWindow> control_;
  wxWeakRef<wxWindow> had_focus_;
};

}  // namespace vorlent::ui
