#pragma once
// Activation, keys and back navigation of the main list: the hub that turns
// the user's keys on the list into work of the feature that owns the list
// shown. Everything per mode and per row comes from the mode registry; the
// audio player's keys go through the playback port.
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
  void _load_more();
  void _refresh_current_list();
  void on_go_back();

 private:
  bool list_has_focus() const;

  Shell& shell_;
};

}  // namespace vorlent::app
