#pragma once
// The one key snooper of the fixes that see keys before any window does.
// GTK runs the snooper installed last first, and one that takes a key hides
// it from the others; so there is one, and in it every watcher is told of
// each key the user presses before any taker may take it, whatever the
// order the fixes were installed in. GTK and GUI thread only.
#include <gtk/gtk.h>

namespace vorlent::platform::detail {

// Told of every key pressed in any of the program's windows, its menus and
// boxes included, a bare modifier too (Shift, Ctrl or Alt alone is a key
// the user pressed, as the screen reader takes it: it stops its speech).
// `window` is the toplevel the key goes to (a menu's own popup while a menu
// is open).
using KeyWatcher = void (*)(GtkWidget* window);
void watch_every_key(KeyWatcher watcher);

// Offered each press and release after the watchers, in the order added,
// with GTK's widget for the key (the one holding a grab); true takes the key
// from the takers after it and from every window.
using KeyTaker = bool (*)(GtkWidget* grab_widget, const GdkEventKey* event);
void take_keys(KeyTaker taker);

}  // namespace vorlent::platform::detail
