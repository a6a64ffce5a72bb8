#pragma once
// What the list fixes and the list cursor share about GTK's tree view, on
// which every list of the program (data views, list boxes, check lists)
// stands. GTK and GUI thread only.
#include <gtk/gtk.h>

namespace vorlent::platform::detail {

int tree_row_count(GtkTreeView* tree);
// Puts the keyboard cursor on `path`, selecting it, in a way a screen
// reader is told of and the next arrow key moves on from; where it already
// is, nothing is told.
void put_tree_cursor(GtkTreeView* tree, GtkTreePath* path);
void put_tree_cursor(GtkTreeView* tree, int row);
// With window_before_focus on: a put onto a row of a list whose window is
// not active selects the row now and is kept for the window's activation
// (true); any other put goes ahead and is the list's latest (false).
bool hold_tree_cursor(GtkTreeView* tree, GtkTreePath* path);
// A list of one of the program's own windows: GTK's own dialogs (the file
// chooser) keep their ways.
bool is_program_list(GtkWidget* tree);
// True the first time it is asked of a program's list under `mark`: a fix
// that watches each list from its first map sets its handlers then.
bool newly_seen_program_list(GtkWidget* widget, const char* mark);
// With text_cell_names on: every cell drawn by `renderer` (a text renderer,
// one column's) is read by its text and `what` after it, as a count is read
// with what it counts.
void set_cell_count_of(GtkCellRenderer* renderer, const char* what);

}  // namespace vorlent::platform::detail
