/*
 * Passes each widget GTK maps to a shared list of functions, in the order they were added, through
 * a hook installed with the first one.
 */
#include "platform/ui/map_hook.h"

#include <algorithm>
#include <vector>

namespace vorlent::platform::detail {

namespace {

std::vector<void (*)(GtkWidget*)>& map_handlers() {
  static std::vector<void (*)(GtkWidget*)> handlers;
  return handlers;
}

gboolean run_map_handlers(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 1) return TRUE;
  auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!object || !GTK_IS_WIDGET(object)) return TRUE;
  // A handler must not add another from in here: growing the vector would invalidate this loop's
  // iterators.
  for (auto f : map_handlers()) f(GTK_WIDGET(object));
  return TRUE;  // stay installed
}

}  // namespace

void on_every_map(void (*f)(GtkWidget* widget)) {
  auto& handlers = map_handlers();
  if (std::find(handlers.begin(), handlers.end(), f) != handlers.end()) return;
  // Tested before the push below, so a second function finds the list filled and adds no second
  // hook.
  if (handlers.empty())
    if (guint map = g_signal_lookup("map", GTK_TYPE_WIDGET))
      g_signal_add_emission_hook(map, 0, run_map_handlers, nullptr, nullptr);
  handlers.push_back(f);
}

}  // namespace vorlent::platform::detail
