/*
 * Asks the user things through modal dialogs and turns each answer into a plain value. Message
 * boxes go through platform::show_message_box, and the button id it returns is compared with the
 * one id that means yes or OK. The text, file, folder and choice prompts are bodies of the base
 * class, so an implementation that overrides only the message boxes still opens real windows for
 * them. Text and choice dialogs live on the stack, while file and folder choosers are allocated on
 * the heap and handed to retire_dialog at the end of the call.
 */
#include "ui/dialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/app_paths.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/message_box.h"
#include "platform/ui/retired_dialog.h"
#include "ui/choice_dialogs.h"
#include "ui/text.h"

namespace vorlent::ui {

namespace {
class SystemDialogs : public Dialogs {
 public:
  void message(wxWindow* parent, const wxString& text, const wxString& title,
               BoxKind kind) override {
    // A kind other than Error or Warning falls through to the information icon, so a new BoxKind
    // needs its own branch here to look different.
    long icon = kind == BoxKind::Error     ? wxICON_ERROR
                : kind == BoxKind::Warning ? wxICON_WARNING
                                           : wxICON_INFORMATION;
    platform::show_message_box(parent, text, title, wxOK | icon);
  }
  bool ask_yes_no(wxWindow* parent, const wxString& text, const wxString& title) override {
    // Only wxID_YES counts as yes; whatever else the box returns is a no.
    return platform::show_message_box(parent, text, title, wxYES_NO | wxICON_QUESTION) == wxID_YES;
  }
  // The base version forwards to ask_yes_no and so loses the default button. With wxNO_DEFAULT,
  // pressing Enter straight away answers No.
  bool ask_yes_no_default_no(wxWindow* parent, const wxString& text, const wxString& title) override {
    return platform::show_message_box(parent, text, title, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) ==
           wxID_YES;
  }
  bool ask_question(wxWindow* parent, const wxString& text, const wxString& title,
                    const wxString& yes_label, const wxString& no_label) override {
    return platform::show_message_box(parent, text, title, wxYES_NO | wxICON_QUESTION, yes_label,
                                      no_label) == wxID_YES;
  }
};
}  // namespace

namespace {
// wx shows a prompt of several lines as one label per line and links only
// the last one to the field; the field is named by the whole prompt.
class PromptedTextDialog : public wxTextEntryDialog {
 public:
  PromptedTextDialog(wxWindow* parent, const wxString& prompt, const wxString& title,
                     const wxString& initial)
      : wxTextEntryDialog(parent, prompt, title, initial) {
    platform::set_accessible_name(m_textctrl, prompt_as_name(prompt));
  }
};
}  // namespace

// Confirming an empty field gives an empty string, which callers can tell from the nullopt of a
// cancelled dialog.
std::optional<wxString> Dialogs::ask_text(wxWindow* parent, const wxString& prompt,
                                          const wxString& title, const wxString& initial) {
  PromptedTextDialog dialog(parent, prompt, title, initial);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

namespace {
// A chooser outlives its answer for a while: the screen reader may still
// be busy with it (platform/ui/retired_dialog.h). Kept hidden, it never
// holds the program open once the main window has gone.
template <class D>
class Chooser {
 public:
  // Takes whatever arguments the wrapped dialog's own constructor takes, since Retired inherits
  // those constructors.
  template <class... A>
  explicit Chooser(A&&... args) : dialog_(new Retired(std::forward<A>(args)...)) {}
  // Hands the dialog over instead of deleting it. In the functions below this runs after the
  // return value has been built, so the path is read while the dialog is still held here.
  ~Chooser() { platform::retire_dialog(dialog_); }
  // Two copies would hand the same dialog to retire_dialog twice.
  Chooser(const Chooser&) = delete;
  Chooser& operator=(const Chooser&) = delete;
  D* operator->() const { return dialog_; }

 private:
  struct Retired : D {
    using D::D;
    bool ShouldPreventAppExit() const override { return false; }
  };
  D* dialog_;
};
}  // namespace

std::optional<wxString> Dialogs::pick_existing_file(wxWindow* parent, const wxString& title,
                                                    const wxString& wildcard) {
  Chooser<wxFileDialog> dialog(parent, title, wxEmptyString, wxEmptyString, wildcard,
                               wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog->ShowModal() != wxID_OK) return std::nullopt;
  return dialog->GetPath();
}

std::optional<wxString> Dialogs::pick_folder(wxWindow* parent, const wxString& title,
                                             const wxString& start) {
  // GTK's chooser opened nowhere, or in a folder that is gone, shows its
  // recent files, where a typed path does nothing: it opens at home then.
  wxString at = start;
  const std::filesystem::path wanted(to_utf8(start));
  std::error_code ec;
  // A relative path is refused because it would be looked up from the process's working directory.
  // With the error code, a path that cannot be examined counts as no directory instead of
  // throwing. So "videos" opens at home, and "/tmp" opens there if it exists.
  if (start.empty() || !wanted.is_absolute() || !std::filesystem::is_directory(wanted, ec))
    at = wxString::FromUTF8(platform::home_dir().string());
  Chooser<wxDirDialog> dialog(parent, title, at, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog->ShowModal() != wxID_OK) return std::nullopt;
  return dialog->GetPath();
}

std::vector<wxString> Dialogs::pick_existing_files(wxWindow* parent, const wxString& title,
                                                   const wxString& wildcard) {
  // With wxFD_MULTIPLE the answer has to be read through GetPaths, as GetPath describes one file
  // only.
  Chooser<wxFileDialog> dialog(parent, title, wxEmptyString, wxEmptyString, wildcard,
                               wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  if (dialog->ShowModal() != wxID_OK) return {};
  wxArrayString paths;
  dialog->GetPaths(paths);
  return std::vector<wxString>(paths.begin(), paths.end());
}

std::optional<int> Dialogs::ask_single_choice(wxWindow* parent, const wxString& prompt,
                                              const wxString& title, const wxArrayString& choices,
                                              int initial) {
  SingleChoiceDialog dialog(parent, prompt, title, choices);
  // A position outside the list is not passed on, since wx expects a valid index. An empty list
  // fails the test even for the default 0, as 0 < 0 is false.
  if (initial >= 0 && initial < static_cast<int>(choices.size())) dialog.SetSelection(initial);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetSelection();
}

bool Dialogs::ask_ok_cancel(wxWindow* parent, const wxString& text, const wxString& title) {
  return platform::show_message_box(parent, text, title, wxOK | wxCANCEL | wxICON_QUESTION) == wxID_OK;
}

std::shared_ptr<Dialogs> make_system_dialogs() { return std::make_shared<SystemDialogs>(); }

}  // namespace vorlent::ui
