#include "platform/ui/posted_calls.h"

#include <glib.h>
#include <wx/app.h>

#include <atomic>

namespace vorlent::platform {

namespace {

std::atomic<bool> g_wake_pending{false};

gboolean run_posted(gpointer) {
  g_wake_pending = false;
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_posted_calls_soon() {
  if (g_wake_pending.exchange(true)) return;
  // The default context is the one wx's loop runs; input has this priority.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, nullptr, nullptr);
}

}  // namespace vorlent::platform
