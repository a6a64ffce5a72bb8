#pragma once
// Every message box of the program is shown here. GTK names a message box
// by its kind ("信息", "错误"), so a screen reader would never say the
// title; with the accessibility fixes installed (accessibility_fixes.h)
// every box carries its title as its accessible name.
#include <wx/string.h>

class wxWindow;

namespace vorlent::platform {

// Shows a modal wxMessageDialog with `style` (wxOK, wxYES_NO, wxICON_...);
// non-empty `yes_label`/`no_label` relabel the Yes and No buttons. Returns
// what wxMessageDialog::ShowModal returns (wxID_OK, wxID_YES, ...).
int show_message_box(wxWindow* parent, const wxString& text, const wxString& title, long style,
                     const wxString& yes_label = wxString(), const wxString& no_label = wxString());

}  // namespace vorlent::platform
