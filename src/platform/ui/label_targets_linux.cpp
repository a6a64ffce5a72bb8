// wx links every label to the next focusable control so that the control is
// "labelled by" it. For a button (which has its own text) that is wrong:
// "0%" before a cancel button would be read as its label. A window opened
// over the label's own is wx's next child as well (a picker over the
// comments, after their status line), and so is a group box after another
// (the first box's title before "稿件信息"): each would be read by that
// label before its own title, so no label names a window or a group. A
// label with a mnemonic of its own keeps its target. A list (a list box, a
// data view, the list of a stock choice dialog) is linked by its scrolled
// window, which a reader never visits: the label names the list itself.
#include <gtk/gtk.h>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

void fix_label_target(GtkLabel* label) {
  GtkWidget* target = gtk_label_get_mnemonic_widget(label);
  if (target && (GTK_IS_WINDOW(target) || GTK_IS_FRAME(target))) {
    gtk_label_set_mnemonic_widget(label, nullptr);
    return;
  }
  if (target && GTK_IS_SCROLLED_WINDOW(target)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(target));
    if (child && GTK_IS_TREE_VIEW(child)) gtk_label_set_mnemonic_widget(label, child);
    return;
  }
  if (!target || !GTK_IS_BUTTON(target)) return;
  // A button's own text stays its label.
  if (gtk_widget_is_ancestor(GTK_WIDGET(label), target)) return;
  if (gtk_label_get_mnemonic_keyval(label) != GDK_KEY_VoidSymbol) return;
  // A choice's own button is the right target for its label.
  for (GtkWidget* p = gtk_widget_get_parent(target); p; p = gtk_widget_get_parent(p))
    if (GTK_IS_COMBO_BOX(p)) return;
  gtk_label_set_mnemonic_widget(label, nullptr);
}

// "notify" takes no emission hooks, so each label is watched from the
// first time it is shown (wx links it when it orders the tab chain, before
// or after that).
void watch_label(GtkWidget* widget) {
  if (!GTK_IS_LABEL(widget)) return;
  GObject* object = G_OBJECT(widget);
  if (!g_object_get_data(object, "vorlent-label-watched")) {
    g_object_set_data(object, "vorlent-label-watched", GINT_TO_POINTER(1));
    g_signal_connect(object, "notify::mnemonic-widget",
                     G_CALLBACK(+[](GObject* label, GParamSpec*, gpointer) {
                       fix_label_target(GTK_LABEL(label));
                     }), nullptr);
  }
  fix_label_target(GTK_LABEL(widget));
}

}  // namespace

void install_label_targets() { on_every_map(watch_label); }

}  // namespace vorlent::platform::detail
