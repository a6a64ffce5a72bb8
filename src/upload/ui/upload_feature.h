#pragma once
// The upload command: the login check, the form, then the progress window.
#include <wx/event.h>

#include <functional>
#include <string>

#include "app/shell/shell.h"
#include "upload/ui/upload_context.h"

class wxWindow;

namespace vorlent::app {

class UploadFeature {
 public:
  explicit UploadFeature(Shell& shell) : shell_(shell) {}
  void on_upload_video();

  // The context the upload windows get; tests read what they would open
  // and speak.
  upload::UploadContext upload_context();
  std::function<void(const std::string& url)> open_browser;
  std::function<void(const std::string& text)> speak;

 private:
  void open_upload_form();

  Shell& shell_;
  bool opening_ = false;  // the login check of one command runs
};

}  // namespace vorlent::app
