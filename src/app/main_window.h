#pragma once
// The program's main window.
#include <wx/frame.h>

namespace vorlent::app {

class MainFrame : public wxFrame {
 public:
  MainFrame();
  void on_close(wxCloseEvent& evt);
};

// Builds the main window; nullptr when its construction ended it cleanly
// (it has shown its own box and closed).
MainFrame* create_main_window();

}  // namespace vorlent::app
