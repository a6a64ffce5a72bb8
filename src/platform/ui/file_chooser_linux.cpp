// GTK gives a file or folder chooser's window the file-chooser role, which
// Orca does not name as it enters the window: when the chooser's file list
// takes the focus before the window's activation is heard (it does as the
// folder loads), the user hears "文件. table" and never the title. The
// window is a dialog and is given that role; the chooser inside keeps its
// own.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

void chooser_as_dialog(GtkWidget* widget) {
  if (!GTK_IS_FILE_CHOOSER_DIALOG(widget)) return;
  if (AtkObject* a = gtk_widget_get_accessible(widget)) atk_object_set_role(a, ATK_ROLE_DIALOG);
}

}  // namespace

void install_file_chooser() { on_every_map(chooser_as_dialog); }

}  // namespace vorlent::platform::detail
