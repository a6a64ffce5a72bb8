#pragma once
// wx's choice dialogs as a screen reader must find them: on GTK the stock
// ones show a nameless table in a nameless scroll pane, and the check cells
// of the multiple choice read as empty. Here the list is named by the prompt
// and each check cell by its item; results are read as from the stock ones.
#include <wx/choicdlg.h>

namespace vorlent::ui {

// A prompt of several lines as one name.
wxString prompt_as_name(const wxString& prompt);

class SingleChoiceDialog : public wxSingleChoiceDialog {
 public:
  SingleChoiceDialog(wxWindow* parent, const wxString& prompt, const wxString& title,
                     const wxArrayString& choices);
};

class MultiChoiceDialog : public wxMultiChoiceDialog {
 public:
  MultiChoiceDialog(wxWindow* parent, const wxString& prompt, const wxString& title,
                    const wxArrayString& choices);
};

}  // namespace vorlent::ui
