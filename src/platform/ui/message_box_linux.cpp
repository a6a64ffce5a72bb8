#include "platform/ui/message_box.h"

#include <wx/msgdlg.h>

#include <gtk/gtk.h>

namespace vorlent::platform {

namespace {

// wx builds the GTK dialog inside ShowModal, so the name is given when the
// dialog is mapped: GtkMessageDialog sets its kind as the name while it is
// constructed, and the title is set by then.
gboolean name_by_title(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!object || !GTK_IS_MESSAGE_DIALOG(object)) return TRUE;
  const char* title = gtk_window_get_title(GTK_WINDOW(object));
  if (title && *title)
    if (AtkObject* a = gtk_widget_get_accessible(GTK_WIDGET(object))) atk_object_set_name(a, title);
  return TRUE;  // stay installed
}

void install_naming_hook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
  if (map) g_signal_add_emission_hook(map, 0, name_by_title, nullptr, nullptr);
}

}  // namespace

int show_message_box(wxWindow* parent, const wxString& text, const wxString& title, long style,
                     const wxString& yes_label, const wxString& no_label) {
  install_naming_hook();
  wxMessageDialog dialog(parent, text, title, style);
  if (!yes_label.empty() || !no_label.empty()) dialog.SetYesNoLabels(yes_label, no_label);
  return dialog.ShowModal();
}

}  // namespace vorlent::platform
