/*
 * Runs the installer of each toolkit fix in turn, on the first call only. A plain static flag
 * remembers that it ran, with no locking, so calls belong on one thread.
 */
#include "platform/ui/accessibility_fixes.h"

namespace vorlent::platform {

void install_accessibility_fixes() {
  static bool installed = false;
  if (installed) return;
  // Set before the installers run, so a call made from within one returns at once.
  installed = true;
  detail::install_speech_follows_user();
  detail::install_label_targets();
  detail::install_entry_selection();
  detail::install_entry_text_runs();
  detail::install_entry_caret();
  detail::install_list_selection();
  detail::install_list_headers();
  detail::install_window_before_focus();
  detail::install_window_shown_again();
  detail::install_list_refill();
  detail::install_text_cell_names();
  detail::install_focus_keeper();
  detail::install_popup_menus();
  detail::install_file_chooser();
  detail::install_message_box();
  detail::install_menu_bar_mode();
  detail::install_submenu_escape();
  detail::install_menu_close_focus();
}

}  // namespace vorlent::platform
