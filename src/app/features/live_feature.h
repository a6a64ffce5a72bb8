#pragma once
// The live menu and room lists.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class LiveFeature {
 public:
  explicit LiveFeature(Shell& shell) : shell_(shell) {}
  void on_live_menu();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
