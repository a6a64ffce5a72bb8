// The program puts a list's cursor on a row, and the screen reader is told
// of the row once: putting it again where it is (the main list selects a
// row and then puts the cursor on it) tells nothing, where GTK would tell
// the row lost the focus and took it back.
#include <wx/dataview.h>

#include <string>
#include <utility>
#include <vector>

#include "fix_window.h"
#include "platform/ui/list_cursor.h"

namespace vorlent::testing {
namespace {

// What the list tells a reader of its focus: the cells it reports focused,
// and the focus states its cells lose or take.
struct FocusNews {
  int reports = 0;
  int state_changes = 0;
  AtkObject* table = nullptr;
  gulong table_id = 0;
  std::vector<std::pair<AtkObject*, gulong>> watched;
  explicit FocusNews(AtkObject* list) : table(list) {
    table_id = g_signal_connect(table, "active-descendant-changed",
                                G_CALLBACK(+[](AtkObject*, gpointer cell, gpointer data) {
                                  auto* n = static_cast<FocusNews*>(data);
                                  ++n->reports;
                                  n->watch(ATK_OBJECT(cell));
                                }),
                                this);
  }
  // It holds the cells and its handlers on them.
  FocusNews(const FocusNews&) = delete;
  FocusNews& operator=(const FocusNews&) = delete;
  ~FocusNews() {
    g_signal_handler_disconnect(table, table_id);
    for (auto& [cell, id] : watched) {
      g_signal_handler_disconnect(cell, id);
      g_object_unref(cell);
    }
  }
  void watch(AtkObject* cell) {
    for (auto& w : watched)
      if (w.first == cell) return;
    gulong id = g_signal_connect(cell, "state-change", G_CALLBACK(+[](AtkObject*, gchar* name, gboolean, gpointer data) {
                                   const std::string state = name ? name : "";
                                   if (state == "focused" || state == "active")
                                     ++static_cast<FocusNews*>(data)->state_changes;
                                 }),
                                 this);
    watched.emplace_back(ATK_OBJECT(g_object_ref(cell)), id);
  }
};

using ListCursor = FixWindow;

TEST_F(ListCursor, ARowIsToldOnceWhereverTheCursorIsPutAgain) {
  auto* list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
  list->AppendTextColumn("name");
  for (const char* row : {"a", "b", "c"}) append_row(list, row);
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));
  FocusNews news(gtk_widget_get_accessible(focus_widget(list)));

  platform::set_list_cursor(list, 1);
  ASSERT_TRUE(pump_until([&] { return news.reports > 0; }));
  run_queued();
  EXPECT_EQ(news.reports, 1);
  const int first_reports = news.reports;
  const int first_state_changes = news.state_changes;

  // As the main list lands on a row: the selection, then the cursor.
  list->SelectRow(1);
  platform::set_list_cursor(list, 1);
  platform::set_list_cursor(list, 1);
  run_queued();
  EXPECT_EQ(news.reports, first_reports) << "reports of the row it is on";
  EXPECT_EQ(news.state_changes, first_state_changes) << "focus states of the row it is on";
  EXPECT_EQ(list->GetSelectedRow(), 1);

  // Another row is told as before.
  platform::set_list_cursor(list, 2);
  EXPECT_TRUE(pump_until([&] { return news.reports == first_reports + 1; })) << news.reports;
  EXPECT_EQ(list->GetSelectedRow(), 2);
}

// Put again where it is, the row is still brought into view: the list may
// have been scrolled away from it.
TEST_F(ListCursor, ARowPutAgainIsScrolledIntoView) {
  auto* list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
  list->AppendTextColumn("name");
  for (int i = 0; i < 60; ++i) append_row(list, std::to_string(i).c_str());
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));
  auto* tree = GTK_TREE_VIEW(focus_widget(list));
  const auto shown = [&](int row) {
    GtkTreePath *first = nullptr, *last = nullptr;
    if (!gtk_tree_view_get_visible_range(tree, &first, &last)) return false;
    const bool in = gtk_tree_path_get_indices(first)[0] <= row && row <= gtk_tree_path_get_indices(last)[0];
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
    return in;
  };
  platform::set_list_cursor(list, 50);
  ASSERT_TRUE(pump_until([&] { return shown(50); }));
  GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree));
  gtk_adjustment_set_value(scroll, gtk_adjustment_get_lower(scroll));
  ASSERT_TRUE(pump_until([&] { return shown(0) && !shown(50); }));

  platform::set_list_cursor(list, 50);
  EXPECT_TRUE(pump_until([&] { return shown(50); }));
  EXPECT_EQ(cursor_row(GTK_WIDGET(tree)), 50);
}

}  // namespace
}  // namespace vorlent::testing
