#pragma once
// The upload command.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class UploadFeature {
 public:
  explicit UploadFeature(Shell& shell) : shell_(shell) {}
  void on_upload_video();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
