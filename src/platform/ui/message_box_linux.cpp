#include "platform/ui/message_box.h"

#include <wx/msgdlg.h>

#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform {

namespace {

// wx builds the GTK dialog inside ShowModal, so the name is given when the
// dialog is mapped: GtkMessageDialog sets its kind as the name while it is
// constructed, and the title is set by then.
void name_box_by_title(GtkWidget* widget) {
  if (!GTK_IS_MESSAGE_DIALOG(widget)) return;
  const char* title = gtk_window_get_title(GTK_WINDOW(widget));
  if (title && *title)
    if (AtkObject* a = gtk_widget_get_accessible(widget)) atk_object_set_name(a, title);
}

}  // namespace

void detail::install_message_box() { detail::on_every_map(name_box_by_title); }

int show_message_box(wxWindow* parent, const wxString& text, const wxString& title, long style,
                     const wxString& yes_label, const wxString& no_label) {
  wxMessageDialog dialog(parent, text, title, style);
  if (!yes_label.empty() || !no_label.empty()) dialog.SetYesNoLabels(yes_label, no_label);
  return dialog.ShowModal();
}

}  // namespace vorlent::platform
