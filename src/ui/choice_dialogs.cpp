/*
 * Names the list in wx's two choice dialogs after the prompt, folded into one line, as soon as the
 * base constructor has built that list.
 */
#include "ui/choice_dialogs.h"

#include <wx/checklst.h>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"

namespace vorlent::ui {

wxString prompt_as_name(const wxString& prompt) {
  wxString name;
  // The null escape character turns off wxSplit's escaping, so a backslash in the prompt stays as
  // typed. Blank lines add no extra space: "Pick one:\n\n  Tags" becomes "Pick one: Tags".
  for (const wxString& line : wxSplit(prompt, '\n', '\0')) {
    wxString l = line;
    l.Trim().Trim(false);
    if (l.empty()) continue;
    if (!name.empty()) name += ' ';
    name += l;
  }
  return name;
}

SingleChoiceDialog::SingleChoiceDialog(wxWindow* parent, const wxString& prompt, const wxString& title,
                                       const wxArrayString& choices)
    : wxSingleChoiceDialog(parent, prompt, title, choices) {
  platform::set_accessible_name(m_listbox, prompt_as_name(prompt));
}

MultiChoiceDialog::MultiChoiceDialog(wxWindow* parent, const wxString& prompt, const wxString& title,
                                     const wxArrayString& choices)
    : wxMultiChoiceDialog(parent, prompt, title, choices) {
  platform::set_accessible_name(m_listbox, prompt_as_name(prompt));
  platform::name_check_cells(dynamic_cast<wxCheckListBox*>(m_listbox));
}

}  // namespace vorlent::ui
