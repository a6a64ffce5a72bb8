#pragma once
// Message boxes go through this seam so that tests can answer and record
// them without clicking.
#include <wx/string.h>

#include <memory>

class wxWindow;

namespace vorlent::app {

enum class BoxKind { Information, Error, Warning };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void message(wxWindow* parent, const wxString& text, const wxString& title,
                       BoxKind kind) = 0;
  // True for yes.
  virtual bool ask_yes_no(wxWindow* parent, const wxString& text, const wxString& title) = 0;
};

// Real wx message boxes.
std::shared_ptr<Dialogs> make_system_dialogs();

}  // namespace vorlent::app
