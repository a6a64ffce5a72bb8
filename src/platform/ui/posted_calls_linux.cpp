#include "platform/ui/posted_calls.h"

#include <glib.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <atomic>

namespace vorlent::platform {

namespace {

std::atomic<bool> g_wake_pending{false};

gboolean run_posted(gpointer) {
  g_wake_pending = false;
  // A yield that holds queued calls back keeps them for the idle time.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive();
      loop && loop->IsYielding() && !loop->IsEventAllowedInsideYield(wxEVT_CATEGORY_THREAD))
    return G_SOURCE_REMOVE;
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
