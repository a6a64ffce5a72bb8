#include "platform/ui/file_chooser.h"

#include <gtk/gtk.h>

#include "platform/ui/map_hook.h"

namespace vorlent::platform {

namespace {

void dialog_role(GtkWidget* widget) {
  if (!GTK_IS_FILE_CHOOSER_DIALOG(widget)) return;
  if (AtkObject* a = gtk_widget_get_accessible(widget)) atk_object_set_role(a, ATK_ROLE_DIALOG);
}

}  // namespace

void read_choosers_by_title() { detail::on_every_map(dialog_role); }

}  // namespace vorlent::platform
