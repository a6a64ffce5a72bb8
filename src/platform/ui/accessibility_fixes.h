#pragma once
// The toolkit's accessibility fixes, switched on together once at start-up,
// after the toolkit has started and before the first window opens. Each
// fix is a file of its own beside this one:
//
// - speech_follows_user: a key pressed in any of the program's windows cuts
//   the program's speech and drops what waits, and a window coming to the
//   front or going makes the others' waiting texts stale (platform/speech.h),
//   as the screen reader does with its own speech; it watches keys through
//   key_hook.h, which tells every watcher of a key before any mode takes it.
// - label_targets: a label before a button no longer names the button ("0%"
//   read as a cancel button's name), nor a window opened over its own (a
//   status line read as a picker's title) or the group box after its own;
//   a label before a list names the list, not its scrolled window.
// - entry_selection: a text field that selects its text on focus does it
//   after GTK's second focus report, or Orca reads "selected" without the
//   field's name.
// - entry_text_runs: a text field's text is one run to its end, so that
//   Orca reads it whole, not cut where GTK miscounts a text beyond ASCII.
// - entry_caret: a text field without the focus tells of its text, not of
//   its caret, or a field cleared as the focus comes to it is not read.
// - list_selection: a list's keyboard cursor stays on its selected row, so
//   the row read is the one Enter acts on; a list with no cursor row takes
//   its first arrow key to an end, not to the second row.
// - list_headers: Tab and Shift+Tab pass a list's column headers, which do
//   nothing and are read as a bare "table column header".
// - window_before_focus: a list's cursor put while its window is not active
//   comes to its row as the window is activated, so that the reader hears
//   the window before the row (else Orca drops the window's activation).
// - window_shown_again: a window hidden and shown again has the focus where
//   it had it, and is read as the window, then its focus, even when Orca
//   did not see it go.
// - list_refill: a list emptied and filled again under the focus has the row
//   it lands on read first and whole, not only its cell, and then the list's
//   name, not the list's label, name and size before the row.
// - text_cell_names: a list row's text cell that the program named for the
//   screen reader (name_list_rows, list_cursor.h) is read by that name, as
//   Orca reads a cell by its text; a cell of a column of counts
//   (read_column_as_count_of) is read with what it counts.
// - focus_keeper: a control disabled while it has the focus hands it on,
//   never to a button that closes the window, and gets it back when
//   enabled; else the focus is lost and no key works.
// - popup_menus: a context menu opens with its first entry selected and
//   read, as GTK does only for menus opened by its own keys; a choice's
//   list still opens on its current value.
// - file_chooser: the file and folder choosers are dialogs, so Orca says
//   their title as they open, not only "文件. table".
// - message_box: a message box carries its title as its name, not its kind.
// - menu_bar_mode: Alt alone enters the menu bar, F10 being one of the
//   program's accelerators.
// - submenu_escape: Esc in a submenu closes that submenu alone, not every
//   menu at once.
// - menu_close_focus: a menu closed by Esc or by an entry that opens no
//   window has the control that kept the focus read again, as GTK reports
//   nothing (the reader's last object was the entry).
//
// Fixes a window asks for itself are not switched on here: the choice's
// name and value (choice_name, through set_accessible_name), the status bar
// (status_bar.h), a label's mnemonic target, check cells' names and rows'
// spoken names (list_cursor.h), where the focus goes while a control's work
// runs (focus_keeper.h) and a chooser kept a while after it answers
// (retired_dialog.h).
namespace vorlent::platform {

// GUI thread, once the toolkit runs; calling it again does nothing.
void install_accessibility_fixes();

namespace detail {

void install_speech_follows_user();
void install_label_targets();
void install_entry_selection();
void install_entry_text_runs();
void install_entry_caret();
void install_list_selection();
void install_list_headers();
void install_window_before_focus();
void install_window_shown_again();
void install_list_refill();
void install_text_cell_names();
void install_focus_keeper();
void install_popup_menus();
void install_file_chooser();
void install_message_box();
void install_menu_bar_mode();
void install_submenu_escape();
void install_menu_close_focus();

}  // namespace detail

}  // namespace vorlent::platform
