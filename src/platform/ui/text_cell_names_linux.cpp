// Orca reads a list's text cell by its text and never by its name: a row
// the program named for the screen reader (a message's line carrying who
// wrote it) would still be heard as drawn. Text cells are made of a type of
// their own whose text is the name the program gave them, if any; a cell of
// a column of counts reads its text with what it counts ("41 赞", not a bare
// "41"); any other cell reads as GTK's own.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/tree_view.h"

namespace vorlent::platform::detail {

namespace {

struct NamedTextCell {
  GtkTextCellAccessible parent;
};
struct NamedTextCellClass {
  GtkTextCellAccessibleClass parent_class;
};

GType named_text_cell_get_type();
AtkTextIface* gtk_text = nullptr;  // GTK's own, for cells without a name

constexpr const char* kCountOf = "vorlent-count-of";  // on a text renderer: what its column counts

// The name given to the cell, or null; GTK's own name of a text cell is
// its text and is not stored on the object.
const char* given_name(AtkText* text) { return ATK_OBJECT(text)->name; }

// What the cell's column counts, or null. The renderer is the column's,
// held by the cell.
const char* count_of(AtkText* text) {
  GtkCellRenderer* renderer = nullptr;
  g_object_get(text, "renderer", &renderer, nullptr);
  if (!renderer) return nullptr;
  auto* what = static_cast<const char*>(g_object_get_data(G_OBJECT(renderer), kCountOf));
  g_object_unref(renderer);
  return what;
}

// The text the cell is read by when it is not GTK's own: the name given
// to it, or its text with what its column counts.
std::optional<std::string> read_as(AtkText* text) {
  if (const char* name = given_name(text)) return std::string(name);
  const char* what = count_of(text);
  if (!what) return std::nullopt;
  gchar* shown = gtk_text->get_text(text, 0, -1);
  std::string read = shown ? shown : "";
  g_free(shown);
  if (!read.empty()) read += std::string(" ") + what;
  return read;
}

gint length_of(const std::string& s) { return static_cast<gint>(g_utf8_strlen(s.c_str(), -1)); }

gchar* part_of(const std::string& read, gint start, gint end) {
  const gint n = length_of(read);
  if (end < 0 || end > n) end = n;
  if (start < 0) start = 0;
  if (start >= end) return g_strdup("");
  return g_utf8_substring(read.c_str(), start, end);
}

gchar* get_text(AtkText* text, gint start, gint end) {
  const auto read = read_as(text);
  return read ? part_of(*read, start, end) : gtk_text->get_text(text, start, end);
}

gint get_character_count(AtkText* text) {
  const auto read = read_as(text);
  return read ? length_of(*read) : gtk_text->get_character_count(text);
}

gunichar get_character_at_offset(AtkText* text, gint offset) {
  const auto read = read_as(text);
  if (!read) return gtk_text->get_character_at_offset(text, offset);
  if (offset < 0 || offset >= length_of(*read)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(read->c_str(), offset));
}

// A character for the character boundaries, the whole text for any other:
// a cell holds one line.
gchar* whole_or_character(const std::string& read, gint offset, bool characters, gint* start, gint* end) {
  const gint n = length_of(read);
  if (offset < 0 || offset > n) offset = n;
  *start = characters ? offset : 0;
  *end = characters ? (offset < n ? offset + 1 : n) : n;
  return part_of(read, *start, *end);
}

gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                            gint* end) {
  const auto read = read_as(text);
  if (!read) {
    if (gtk_text->get_string_at_offset) return gtk_text->get_string_at_offset(text, offset, granularity, start, end);
    // GTK's cells answer the older call only: ATK's own mapping.
    AtkTextBoundary boundary = granularity == ATK_TEXT_GRANULARITY_CHAR       ? ATK_TEXT_BOUNDARY_CHAR
                               : granularity == ATK_TEXT_GRANULARITY_WORD     ? ATK_TEXT_BOUNDARY_WORD_START
                               : granularity == ATK_TEXT_GRANULARITY_SENTENCE ? ATK_TEXT_BOUNDARY_SENTENCE_START
                                                                              : ATK_TEXT_BOUNDARY_LINE_START;
    return gtk_text->get_text_at_offset(text, offset, boundary, start, end);
  }
  return whole_or_character(*read, offset, granularity == ATK_TEXT_GRANULARITY_CHAR, start, end);
}

gchar* get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  const auto read = read_as(text);
  if (!read) return gtk_text->get_text_at_offset(text, offset, boundary, start, end);
  return whole_or_character(*read, offset, boundary == ATK_TEXT_BOUNDARY_CHAR, start, end);
}

void named_text_init(AtkTextIface* iface) {
  gtk_text = static_cast<AtkTextIface*>(g_type_interface_peek_parent(iface));
  iface->get_text = get_text;
  iface->get_character_count = get_character_count;
  iface->get_character_at_offset = get_character_at_offset;
  iface->get_text_at_offset = get_text_at_offset;
  iface->get_string_at_offset = get_string_at_offset;
}

G_DEFINE_TYPE_WITH_CODE(NamedTextCell, named_text_cell, GTK_TYPE_TEXT_CELL_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, named_text_init))

void named_text_cell_class_init(NamedTextCellClass*) {}
void named_text_cell_init(NamedTextCell*) {}

}  // namespace

void set_cell_count_of(GtkCellRenderer* renderer, const char* what) {
  g_object_set_data_full(G_OBJECT(renderer), kCountOf, g_strdup(what), g_free);
}

void install_text_cell_names() {
  // The class is held for good: the type it now names must stay.
  auto* renderer = static_cast<GtkCellRendererClass*>(g_type_class_ref(GTK_TYPE_CELL_RENDERER_TEXT));
  gtk_cell_renderer_class_set_accessible_type(renderer, named_text_cell_get_type());
}

}  // namespace vorlent::platform::detail
