// GTK tells the screen reader of every move of a text field's caret, focused
// or not. A field the program clears or fills just before the focus comes to
// it (a sent message's input, the focus handed back to it) has its caret's
// move reach Orca after the focus, when Orca is behind on its events: Orca
// then takes the field for focused without a word and drops the focus report
// as nothing new, and the user hears nothing where they write. A field
// without the focus tells of its text and its selection, not of its caret;
// its caret is read with the field when the focus comes.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstring>

#include "platform/ui/accessibility_fixes.h"

namespace vorlent::platform::detail {

namespace {

using NotifyGtk = void (*)(GObject*, GParamSpec*);
NotifyGtk gtk_notify = nullptr;
GParamSpec* selection_bound = nullptr;

void entry_notify(GObject* object, GParamSpec* pspec) {
  if (pspec && std::strcmp(pspec->name, "cursor-position") == 0 && GTK_IS_WIDGET(object) &&
      !gtk_widget_has_focus(GTK_WIDGET(object))) {
    // GTK's own account of the selection, which the caret's report also
    // keeps, without the report.
    gtk_notify(object, selection_bound);
    return;
  }
  gtk_notify(object, pspec);
}

}  // namespace

void install_entry_caret() {
  // Held for the process, so that the patched class stays; before any
  // window, so that the classes below the entry's copy it.
  auto* klass = static_cast<GtkWidgetAccessibleClass*>(g_type_class_ref(GTK_TYPE_ENTRY_ACCESSIBLE));
  if (!klass->notify_gtk || klass->notify_gtk == entry_notify) return;
  selection_bound = g_object_class_find_property(G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_ENTRY)), "selection-bound");
  if (!selection_bound) return;
  gtk_notify = klass->notify_gtk;
  klass->notify_gtk = entry_notify;
}

}  // namespace vorlent::platform::detail
