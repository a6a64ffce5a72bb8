#pragma once
// The live menu and room lists.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class LiveFeature {
 public:
  explicit LiveFeature(Shell& shell);
  void on_live_menu();
  void _handle_live_menu_enter();
  void _open_live_room(int idx);
  void _load_live_more();
  // The live-room search of the search row, with the keyword trimmed.
  void _search_live_rooms(const std::string& keyword);
  void _restore_live_menu_state(const NavState& state);
  void _restore_live_state(const NavState& state);

 private:
  Shell& shell_;
};

}  // namespace vorlent::app
