// Temporary: replaced by the real main window at merge.
#include "app/app_info.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "common/log.h"

namespace vorlent::app {

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(APP_TITLE), wxDefaultPosition, wxSize(860, 640)) {
  set_main_window(this);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::on_close, this);
}

void MainFrame::on_close(wxCloseEvent& evt) {
  log_info("main window: close sequence");
  evt.Skip();
}

MainFrame* create_main_window() { return new MainFrame(); }

}  // namespace vorlent::app
