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
#include "platform/ui/focus_report_wait.h"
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

// Between GTK's two focus reports: whether a caret move waits.
struct CaretHeld {
  bool moved = false;
};

void tell_held_caret(GtkWidget* entry, gpointer data) {
  if (static_cast<CaretHeld*>(data)->moved && gtk_widget_has_focus(entry)) gtk_notify(G_OBJECT(entry), cursor_position);
}

gboolean entry_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  wait_for_focus_report(widget, kFocusKey, kSecondReportWaitMs, tell_held_caret, new CaretHeld,
                        [](gpointer d) { delete static_cast<CaretHeld*>(d); });
  return FALSE;
}

gboolean entry_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
  end_focus_report_wait(widget, kFocusKey);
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
    auto* held = static_cast<CaretHeld*>(focus_report_wait_data(GTK_WIDGET(object), kFocusKey));
    if (!gtk_widget_has_focus(GTK_WIDGET(object)) || held) {
      if (held) held->moved = true;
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
