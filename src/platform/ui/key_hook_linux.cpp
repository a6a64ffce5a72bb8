#include "platform/ui/key_hook.h"

#include <algorithm>
#include <vector>

namespace vorlent::platform::detail {

namespace {

struct Hook {
  std::vector<KeyWatcher> watchers;
  std::vector<KeyTaker> takers;
  bool installed = false;
};

Hook& key_hook() {
  static Hook* h = new Hook();  // lives as long as the process, as the snooper does
  return *h;
}

gint run_watchers_and_takers(GtkWidget* grab_widget, GdkEventKey* event, gpointer) {
  auto& h = key_hook();
  if (event->type == GDK_KEY_PRESS) {
    GtkWidget* top = grab_widget ? gtk_widget_get_toplevel(grab_widget) : nullptr;
    for (KeyWatcher w : h.watchers) w(top);
  }
  for (KeyTaker t : h.takers)
    if (t(grab_widget, event)) return TRUE;
  return FALSE;
}

void install() {
  auto& h = key_hook();
  if (h.installed) return;
  h.installed = true;
  // Snoopers are deprecated but still run first for every key, before any
  // window's handlers.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_install(run_watchers_and_takers, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

template <typename F>
void add_once(std::vector<F>& list, F f) {
  if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
}

}  // namespace

void watch_every_key(KeyWatcher watcher) {
  install();
  add_once(key_hook().watchers, watcher);
}

void take_keys(KeyTaker taker) {
  install();
  add_once(key_hook().takers, taker);
}

}  // namespace vorlent::platform::detail
