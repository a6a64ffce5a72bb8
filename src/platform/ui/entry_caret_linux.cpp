// GTK tells the screen reader of every move of a text field's caret, focused
// or not. A field the program clears or fills just before the focus comes to
// it (a sent message's input, the focus handed back to it) has its caret's
// move reach Orca after the focus, when Orca is behind on its events: Orca
// then takes the field for focused without a word and drops the focus report
// as nothing new, and the user hears nothing where they write. A field
// without the focus tells of its text and its selection, not of its caret;
// its caret is read with the field when the focus comes.
//
// GTK reports a field's focus twice, at once and again from the main loop,
// and Orca drops the first report as a copy of the second: a caret moved in
// between (the input cleared as a send ends just as the focus comes to it)
// has the same effect. Such a move is told once the second report is out.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstring>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

using NotifyGtk = void (*)(GObject*, GParamSpec*);
NotifyGtk gtk_notify = nullptr;
GParamSpec* selection_bound = nullptr;
GParamSpec* cursor_position = nullptr;

// Should GTK's second report never come.
constexpr guint kSecondReportWaitMs = 300;
constexpr const char* kFocusKey = "vorlent-caret-focus";

// On a field between GTK's two focus reports; goes with the field.
struct FocusComing {
  GtkWidget* entry;
  AtkObject* accessible;
  gulong reported = 0;  // waiting for the second report
  guint source = 0;     // the idle that starts the wait, the time limit, then the release
  bool held = false;    // a caret move waits
};

void free_focus_coming(gpointer data) {
  auto* f = static_cast<FocusComing*>(data);
  if (f->reported) g_signal_handler_disconnect(f->accessible, f->reported);
  if (f->source) g_source_remove(f->source);
  g_object_unref(f->accessible);
  delete f;
}

FocusComing* focus_coming(GObject* entry) { return static_cast<FocusComing*>(g_object_get_data(entry, kFocusKey)); }

gboolean release_caret(gpointer data) {
  auto* f = static_cast<FocusComing*>(data);
  f->source = 0;  // ends with this call
  GObject* entry = G_OBJECT(f->entry);
  const bool held = f->held;
  g_object_set_data(entry, kFocusKey, nullptr);  // frees f
  if (held && gtk_widget_has_focus(GTK_WIDGET(entry))) gtk_notify(entry, cursor_position);
  return G_SOURCE_REMOVE;
}

void second_focus_report(AtkObject*, const char* name, gboolean on, gpointer data) {
  if (!on || !name || std::strcmp(name, "focused") != 0) return;
  auto* f = static_cast<FocusComing*>(data);
  g_signal_handler_disconnect(f->accessible, f->reported);
  f->reported = 0;
  if (f->source) g_source_remove(f->source);
  // Once the report has gone out.
  f->source = g_idle_add(release_caret, f);
}

gboolean second_report_late(gpointer data) {
  auto* f = static_cast<FocusComing*>(data);
  f->source = 0;
  return release_caret(f);
}

// After the reports GTK makes as the focus comes, before the main loop's one.
gboolean wait_for_second_report(gpointer data) {
  auto* f = static_cast<FocusComing*>(data);
  f->reported = g_signal_connect(f->accessible, "state-change", G_CALLBACK(second_focus_report), f);
  f->source = g_timeout_add(kSecondReportWaitMs, second_report_late, f);
  return G_SOURCE_REMOVE;
}

gboolean entry_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return FALSE;
  auto* f = new FocusComing{widget, ATK_OBJECT(g_object_ref(accessible))};
  g_object_set_data_full(G_OBJECT(widget), kFocusKey, f, free_focus_coming);
  f->source = g_idle_add_full(G_PRIORITY_HIGH, wait_for_second_report, f, nullptr);
  return FALSE;
}

gboolean entry_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
  g_object_set_data(G_OBJECT(widget), kFocusKey, nullptr);
  return FALSE;
}

void watch_entry_focus(GtkWidget* widget) {
  if (!GTK_IS_ENTRY(widget)) return;
  GObject* object = G_OBJECT(widget);
  if (g_object_get_data(object, "vorlent-caret-watched")) return;
  g_object_set_data(object, "vorlent-caret-watched", GINT_TO_POINTER(1));
  g_signal_connect(object, "focus-in-event", G_CALLBACK(entry_focus_in), nullptr);
  g_signal_connect(object, "focus-out-event", G_CALLBACK(entry_focus_out), nullptr);
}

void entry_notify(GObject* object, GParamSpec* pspec) {
  if (pspec && std::strcmp(pspec->name, "cursor-position") == 0 && GTK_IS_WIDGET(object)) {
    FocusComing* coming = focus_coming(object);
    if (!gtk_widget_has_focus(GTK_WIDGET(object)) || coming) {
      if (coming) coming->held = true;
      // GTK's own account of the selection, which the caret's report also
      // keeps, without the report.
      gtk_notify(object, selection_bound);
      return;
    }
  }
  gtk_notify(object, pspec);
}

}  // namespace

void install_entry_caret() {
  // Held for the process, so that the patched class stays; before any
  // window, so that the classes below the entry's copy it.
  auto* klass = static_cast<GtkWidgetAccessibleClass*>(g_type_class_ref(GTK_TYPE_ENTRY_ACCESSIBLE));
  if (!klass->notify_gtk || klass->notify_gtk == entry_notify) return;
  auto* entry_class = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_ENTRY));
  selection_bound = g_object_class_find_property(entry_class, "selection-bound");
  cursor_position = g_object_class_find_property(entry_class, "cursor-position");
  if (!selection_bound || !cursor_position) return;
  gtk_notify = klass->notify_gtk;
  klass->notify_gtk = entry_notify;
  on_every_map(watch_entry_focus);
}

}  // namespace vorlent::platform::detail
