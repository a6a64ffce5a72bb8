// The one file that includes the GDK X11 headers: they define names that
// clash with wx and cpp-httplib.
#include "playback/ui/x11_window_id.h"

#include <wx/window.h>

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include "platform/x11_undef.h"

namespace vorlent::playback {

std::uint32_t x11_window_id(wxWindow* window) {
  if (!window) return 0;
  GtkWidget* widget = window->m_wxwindow ? window->m_wxwindow : window->m_widget;
  if (!widget) return 0;
  gtk_widget_realize(widget);
  GdkWindow* gdk = window->GTKGetDrawingWindow();
  if (!gdk) gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
  // libvlc needs a window of its own, not a client-side child.
  if (!gdk_window_ensure_native(gdk)) return 0;
  return static_cast<std::uint32_t>(gdk_x11_window_get_xid(gdk));
}

}  // namespace vorlent::playback
