// A list emptied and filled again under the focus tells the screen reader
// that the list itself has the focus once its first row is back, so that
// the new row is read whole; rows added to a list that has rows tell
// nothing.
#include <wx/dataview.h>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using ListRefill = FixWindow;

struct Reports {
  AtkObject* list = nullptr;
  int of_list = 0;
};

TEST_F(ListRefill, TheListIsReportedWhenItsFirstRowComesBack) {
  auto* list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
  list->AppendTextColumn("name");
  for (const char* row : {"a", "b", "c"}) append_row(list, row);
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));
  Reports reports;
  reports.list = gtk_widget_get_accessible(focus_widget(list));
  AtkObject* parent = atk_object_get_parent(reports.list);
  ASSERT_NE(parent, nullptr);
  gulong id = g_signal_connect(parent, "active-descendant-changed",
                               G_CALLBACK(+[](AtkObject*, gpointer child, gpointer data) {
                                 auto* r = static_cast<Reports*>(data);
                                 if (child == r->list) ++r->of_list;
                               }),
                               &reports);
  append_row(list, "d");
  pump(100);
  EXPECT_EQ(reports.of_list, 0) << "a row added to a list with rows";
  list->DeleteAllItems();
  pump(50);
  EXPECT_EQ(reports.of_list, 0) << "the list emptied";
  append_row(list, "new");
  append_row(list, "rows");
  EXPECT_TRUE(pump_until([&] { return reports.of_list == 1; })) << reports.of_list << " reports";
  pump(50);
  EXPECT_EQ(reports.of_list, 1);
  g_signal_handler_disconnect(parent, id);
}

}  // namespace
}  // namespace vorlent::testing
