#include "platform/ui/status_bar.h"

#include <gtk/gtk.h>

namespace vorlent::platform {

namespace {

AtkObject* accessible_of(wxWindow* window) {
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

AccessibleStatusBar::AccessibleStatusBar(wxWindow* parent)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE) {
  // wx draws the bar itself, so GTK only knows a nameless panel.
  if (AtkObject* a = accessible_of(this)) {
    atk_object_set_role(a, ATK_ROLE_STATUSBAR);
    // ATK tells no change of a name set for the first time: the first
    // status would go unheard.
    atk_object_set_name(a, "");
  }
}

void AccessibleStatusBar::DoUpdateStatusText(int number) {
  wxStatusBar::DoUpdateStatusText(number);
  if (number != 0) return;
  // Setting the name sends the change event a screen reader listens for.
  if (AtkObject* a = accessible_of(this)) atk_object_set_name(a, GetStatusText(0).utf8_str());
}

}  // namespace vorlent::platform
