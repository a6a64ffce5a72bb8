#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include "platform/ui/window_ops.h"

// X11 headers come last: their macros clash with wx names.
#include <gdk/gdkx.h>

namespace vorlent::platform {

namespace {
bool window_manager_running(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    GdkScreen* screen = gdk_display_get_default_screen(display);
    const char* name = gdk_x11_screen_get_window_manager_name(screen);
    return name && std::string(name) != "unknown";
  }
#endif
  return display != nullptr;
}
}  // namespace

bool WindowOps::minimise(wxTopLevelWindow& window) {
  auto* widget = static_cast<GtkWidget*>(window.GetHandle());
  if (!widget || !window_manager_running(widget)) return false;
  window.Iconize(true);
  return true;
}

bool WindowOps::bring_to_front(wxTopLevelWindow& window) {
  if (!window.IsShown()) window.Show(true);
  if (window.IsIconized()) window.Iconize(false);
  window.Raise();
  auto* widget = static_cast<GtkWidget*>(window.GetHandle());
  const bool gtk_window = widget && GTK_IS_WINDOW(widget);
  if (gtk_window) gtk_window_present(GTK_WINDOW(widget));
  // A window that had a control focused gets it back as it is activated.
  // wx, asked before the activation has come, would put the focus on the
  // window's first control instead.
  if (!gtk_window || !gtk_window_get_focus(GTK_WINDOW(widget))) window.SetFocus();
  return window.IsActive();
}

void WindowOps::request_attention(wxTopLevelWindow& window) {
  // wx's own call yields to the event loop first, which is unsafe from a
  // queued call.
  auto* widget = static_cast<GtkWidget*>(window.GetHandle());
  if (!widget || !GTK_IS_WINDOW(widget) || !gtk_widget_get_realized(widget)) return;
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), window.IsActive() ? FALSE : TRUE);
}

void WindowOps::end_modal(wxDialog& dialog) {
  if (dialog.IsModal()) {
    dialog.EndModal(wxID_CANCEL);
    return;
  }
  // A native message box runs gtk_dialog_run, which only a response ends.
  auto* widget = static_cast<GtkWidget*>(dialog.GetHandle());
  if (widget && GTK_IS_DIALOG(widget)) gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
}

std::optional<std::vector<std::string>> WindowOps::child_window_texts(wxTopLevelWindow&) {
  return std::nullopt;
}

}  // namespace vorlent::platform
