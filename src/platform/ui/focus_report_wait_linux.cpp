/*
 * Carries one wait through up to three main-loop sources in turn: an idle that begins listening, a
 * time limit, and an idle that makes the call. `source` holds the id of the one pending. The wait
 * lives in the widget's object data, so replacing or clearing that entry frees it and undoes its
 * pending handler and source.
 */
#include "platform/ui/focus_report_wait.h"

#include <atk/atk.h>

#include <cstring>

namespace vorlent::platform::detail {

namespace {

struct Wait {
  // Holds no reference: the wait is freed with the widget's data.
  GtkWidget* widget;
  // Referenced, so that free_wait can still disconnect from it while the widget goes.
  AtkObject* accessible;
  // Kept as a pointer, so the string must outlive the wait.
  const char* key;
  void (*done)(GtkWidget*, gpointer);
  gpointer data;
  GDestroyNotify free_data;
  gulong reported = 0;  // the handler waiting for the report
  guint source = 0;     // the idle that starts the wait, the time limit, then the call
};

void free_wait(gpointer p) {
  auto* w = static_cast<Wait*>(p);
  if (w->reported) g_signal_handler_disconnect(w->accessible, w->reported);
  if (w->source) g_source_remove(w->source);
  g_object_unref(w->accessible);
  if (w->free_data) w->free_data(w->data);
  delete w;
}

gboolean call_done(gpointer p) {
  auto* w = static_cast<Wait*>(p);
  w->source = 0;  // ends with this call
  // Copied out because clearing the key frees w; with the key already free, `done` may begin a new
  // wait under it.
  GtkWidget* widget = w->widget;
  auto* done = w->done;
  gpointer data = w->data;
  GDestroyNotify free_data = w->free_data;
  w->free_data = nullptr;  // freed below, after the call
  g_object_set_data(G_OBJECT(widget), w->key, nullptr);  // frees w
  done(widget, data);
  if (free_data) free_data(data);
  return G_SOURCE_REMOVE;
}

void reported(AtkObject*, const char* name, gboolean on, gpointer p) {
  if (!on || !name || std::strcmp(name, "focused") != 0) return;
  auto* w = static_cast<Wait*>(p);
  // Later reports must not queue a second call.
  g_signal_handler_disconnect(w->accessible, w->reported);
  w->reported = 0;
  if (w->source) g_source_remove(w->source);
  // Once the report has gone out.
  w->source = g_idle_add(call_done, w);
}

struct Start {
  Wait* wait;
  guint limit_ms;
};

// After the reports GTK makes as the focus comes, before the main loop's.
gboolean start(gpointer p) {
  auto* s = static_cast<Start*>(p);
  Wait* w = s->wait;
  w->reported = g_signal_connect(w->accessible, "state-change", G_CALLBACK(reported), w);
  // Replaces the id of the idle now running, which its return value ends. The limit counts from
  // here.
  w->source = g_timeout_add(s->limit_ms, call_done, w);
  return G_SOURCE_REMOVE;
}

}  // namespace

void wait_for_focus_report(GtkWidget* widget, const char* key, guint limit_ms, void (*done)(GtkWidget*, gpointer),
                           gpointer data, GDestroyNotify free_data) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) {
    // Without an accessible, `done` is never called.
    if (free_data) free_data(data);
    return;
  }
  auto* w = new Wait{widget, ATK_OBJECT(g_object_ref(accessible)), key, done, data, free_data};
  g_object_set_data_full(G_OBJECT(widget), key, w, free_wait);
  // The notify frees the Start whether the idle ran or was removed first.
  w->source = g_idle_add_full(G_PRIORITY_HIGH, start, new Start{w, limit_ms},
                              [](gpointer s) { delete static_cast<Start*>(s); });
}

gpointer focus_report_wait_data(GtkWidget* widget, const char* key) {
  auto* w = static_cast<Wait*>(g_object_get_data(G_OBJECT(widget), key));
  return w ? w->data : nullptr;
}

void end_focus_report_wait(GtkWidget* widget, const char* key) { g_object_set_data(G_OBJECT(widget), key, nullptr); }

}  // namespace vorlent::platform::detail
