// GTK 3 reports the last attribute run of a text field as ending at the
// field's length in characters taken as a byte index, which falls short of
// the end in any text beyond ASCII: "[视频卫星]" ends at 3, "演示,测试" at 2.
// Orca reads a field run by run, so it said "[视频" and "演示 selected".
// The run's bounds are worked out again, in characters, from the same
// layout; the attributes GTK gives stay as they are.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstring>

#include "platform/ui/accessibility_fixes.h"

namespace vorlent::platform::detail {

namespace {

using RunAttributes = AtkAttributeSet* (*)(AtkText*, gint, gint*, gint*);
RunAttributes gtk_runs = nullptr;

// The bounds, in characters, of the run of `layout` that holds `offset`.
void run_bounds(PangoLayout* layout, gint offset, gint* start, gint* end) {
  const char* text = pango_layout_get_text(layout);
  const int bytes = static_cast<int>(std::strlen(text));
  const glong chars = g_utf8_strlen(text, -1);
  if (offset < 0) offset = 0;
  if (offset > chars) offset = static_cast<gint>(chars);
  const int index = static_cast<int>(g_utf8_offset_to_pointer(text, offset) - text);
  int from = 0, to = bytes;
  if (PangoAttrList* attrs = pango_layout_get_attributes(layout)) {
    PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
    do {
      gint a = 0, b = 0;
      pango_attr_iterator_range(it, &a, &b);
      if (index >= a && index < b) {
        from = a;
        to = b;
        break;
      }
    } while (pango_attr_iterator_next(it));
    pango_attr_iterator_destroy(it);
  }
  if (to > bytes) to = bytes;
  if (from > to) from = to;
  *start = static_cast<gint>(g_utf8_pointer_to_offset(text, text + from));
  *end = static_cast<gint>(g_utf8_pointer_to_offset(text, text + to));
}

AtkAttributeSet* entry_runs(AtkText* text, gint offset, gint* start, gint* end) {
  AtkAttributeSet* set = gtk_runs(text, offset, start, end);
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  if (widget && GTK_IS_ENTRY(widget)) run_bounds(gtk_entry_get_layout(GTK_ENTRY(widget)), offset, start, end);
  return set;
}

}  // namespace

void install_entry_text_runs() {
  // Held for the process, so that the patched table stays; before any
  // window, so that the classes below the entry's copy it.
  gpointer klass = g_type_class_ref(GTK_TYPE_ENTRY_ACCESSIBLE);
  auto* iface = static_cast<AtkTextIface*>(g_type_interface_peek(klass, ATK_TYPE_TEXT));
  if (!iface || !iface->get_run_attributes || iface->get_run_attributes == entry_runs) return;
  gtk_runs = iface->get_run_attributes;
  iface->get_run_attributes = entry_runs;
}

}  // namespace vorlent::platform::detail
