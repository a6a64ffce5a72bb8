// The program's entry. Start-up grows here: single instance, network check,
// main window.
#include <wx/wx.h>

#include "app/app_info.h"

class VorlentApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppDisplayName(wxString::FromUTF8(vorlent::APP_TITLE));
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(vorlent::APP_TITLE));
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(VorlentApp);
