/*
 * Shows messages and yes/no questions through wxMessageBox, which blocks the caller until the user
 * answers, behind the Dialogs interface.
 */
#include "app/shell/dialogs.h"

#include <wx/msgdlg.h>

namespace vorlent::app {

namespace {
class SystemDialogs : public Dialogs {
 public:
  void message(wxWindow* parent, const wxString& text, const wxString& title,
               BoxKind kind) override {
    long icon = kind == BoxKind::Error     ? wxICON_ERROR
                : kind == BoxKind::Warning ? wxICON_WARNING
                                           : wxICON_INFORMATION;
    wxMessageBox(text, title, wxOK | icon, parent);
  }
  bool ask_yes_no(wxWindow* parent, const wxString& text, const wxString& title) override {
    // Only wxYES counts as consent; any other result of the box reads as no.
    return wxMessageBox(text, title, wxYES_NO | wxICON_QUESTION, parent) == wxYES;
  }
};
}  // namespace

std::shared_ptr<Dialogs> make_system_dialogs() { return std::make_shared<SystemDialogs>(); }

}  // namespace vorlent::app
