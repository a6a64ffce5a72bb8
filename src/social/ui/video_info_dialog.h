#pragma once
// The facts and counters of one video as read-only text.
#include <wx/dialog.h>

#include "service/json.h"

class wxTextCtrl;

namespace vorlent::social {

class VideoInfoDialog : public wxDialog {
 public:
  VideoInfoDialog(wxWindow* parent, const service::Json& info);
  wxTextCtrl* text_field() const { return text_; }

 private:
  wxTextCtrl* text_ = nullptr;
};

}  // namespace vorlent::social
