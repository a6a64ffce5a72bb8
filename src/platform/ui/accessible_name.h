#pragma once
// Names and descriptions on the accessible object that screen readers read.
// On GTK, wxWindow::SetName does not reach it; this does.
//
// Some controls keep reading what they show:
// - a label (wxStaticText) is read by its visible text; a name given to it
//   becomes its description;
// - a button whose name is its label (with or without the mnemonic marker)
//   keeps following its label as it changes, without the marker;
// - a choice (wxChoice, wxComboBox) carries the name and its current value on
//   the widget that takes the focus, kept current as the selection changes.
#include <wx/string.h>

class wxWindow;

namespace vorlent::platform {

void set_accessible_name(wxWindow* window, const wxString& name);
void set_accessible_description(wxWindow* window, const wxString& description);
// The name the accessible object carries now (empty when none).
wxString accessible_name(wxWindow* window);
// The name on the widget that takes the focus (a choice's button), which
// may differ from accessible_name.
wxString focus_accessible_name(wxWindow* window);
// Makes the label's mnemonic move the focus to `target` (and tells the
// accessible objects which control the label names).
void set_mnemonic_target(wxWindow* label, wxWindow* target);

}  // namespace vorlent::platform
