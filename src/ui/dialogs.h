#pragma once
// Message boxes go through this seam so that tests can answer and record
// them without clicking.
#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>
#include <optional>
#include <vector>

class wxWindow;

namespace vorlent::ui {

enum class BoxKind { Information, Error, Warning };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void message(wxWindow* parent, const wxString& text, const wxString& title,
                       BoxKind kind) = 0;
  // True for yes.
  virtual bool ask_yes_no(wxWindow* parent, const wxString& text, const wxString& title) = 0;
  // A yes/no question with the question icon and buttons of its own; true
  // for yes, false for no and for closing the box.
  virtual bool ask_question(wxWindow* parent, const wxString& text, const wxString& title,
                            const wxString& yes_label, const wxString& no_label) {
    (void)yes_label;
    (void)no_label;
    return ask_yes_no(parent, text, title);
  }
  // A yes/no question with the warning icon whose default answer is No (a
  // question whose yes cannot be undone); true for yes.
  virtual bool ask_yes_no_default_no(wxWindow* parent, const wxString& text, const wxString& title) {
    return ask_yes_no(parent, text, title);
  }
  // A one-line text entry; nullopt when cancelled.
  virtual std::optional<wxString> ask_text(wxWindow* parent, const wxString& prompt,
                                           const wxString& title,
                                           const wxString& initial = wxString());
  // A file-open dialog that accepts existing files only; nullopt when
  // cancelled.
  virtual std::optional<wxString> pick_existing_file(wxWindow* parent, const wxString& title,
                                                     const wxString& wildcard);
  // A folder chooser that accepts existing folders only, starting at
  // `start`, or at the home folder when `start` is empty or no folder;
  // nullopt when cancelled.
  virtual std::optional<wxString> pick_folder(wxWindow* parent, const wxString& title,
                                              const wxString& start);
  // The same with several files at once, in the dialog's order; empty when
  // cancelled.
  virtual std::vector<wxString> pick_existing_files(wxWindow* parent, const wxString& title,
                                                    const wxString& wildcard);
  // A single choice among `choices` with `initial` preselected; the chosen
  // position, nullopt when cancelled.
  virtual std::optional<int> ask_single_choice(wxWindow* parent, const wxString& prompt,
                                               const wxString& title, const wxArrayString& choices,
                                               int initial = 0);
  // A question with OK and Cancel and the question icon; true for OK.
  virtual bool ask_ok_cancel(wxWindow* parent, const wxString& text, const wxString& title);
};

// Real wx message boxes.
std::shared_ptr<Dialogs> make_system_dialogs();

}  // namespace vorlent::ui
