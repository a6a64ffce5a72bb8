#pragma once
// Activation, keys and back navigation of the main list.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class NavigationFeature {
 public:
  explicit NavigationFeature(Shell& shell) : shell_(shell) {}
  void on_item_activated(int idx);
  void on_item_focused(int idx);
  void on_key_down(wxKeyEvent& evt);
  void on_char_hook(wxKeyEvent& evt);
  void on_go_back();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
