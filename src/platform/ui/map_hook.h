#pragma once
// One emission hook on GTK's "map", shared by the fixes that must reach
// widgets wx makes out of sight (the labels it links, a message box's own
// dialog). GTK and GUI thread only.
#include <gtk/gtk.h>

namespace vorlent::platform::detail {

// Runs `f` for every widget mapped from now on; adding the same `f` again
// does nothing.
void on_every_map(void (*f)(GtkWidget* widget));

}  // namespace vorlent::platform::detail
