#pragma once
// Names and descriptions on the accessible object that screen readers read.
// On GTK, wxWindow::SetName does not reach it; this does.
#include <wx/string.h>

class wxWindow;

namespace vorlent::platform {

void set_accessible_name(wxWindow* window, const wxString& name);
void set_accessible_description(wxWindow* window, const wxString& description);
// The name the accessible object carries now (empty when none).
wxString accessible_name(wxWindow* window);
// Makes the label's mnemonic move the focus to `target` (and tells the
// accessible objects which control the label names).
void set_mnemonic_target(wxWindow* label, wxWindow* target);

}  // namespace vorlent::platform
