/*
 * Declares what navigation calls for live rows: Enter in the live menu, and opening a room by its
 * row index.
 */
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
  void _restore_live_menu_state(const NavState& state);
  void _restore_live_state(const NavState& state);

 private:
  // Held by reference, so the shell must outlive this object.
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
