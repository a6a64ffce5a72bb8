// A list emptied and filled again under the focus tells the screen reader,
// once its first row is back, of a nameless placeholder inside it having the
// focus, so that the row the focus lands on next is read whole and nothing
// is read before it; that row's focused cell then carries the list's name,
// read after the row (with its label, where the refill changed that), until
// the focus leaves it. A refill the focus lands on no row of reports the
// list itself. Rows added to a list that has rows tell nothing.
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "fix_window.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"

namespace vorlent::testing {
namespace {

// What the list's parent and the list itself report as focused.
struct Reports {
  AtkObject* list = nullptr;
  std::vector<AtkObject*> by_parent;
  AtkObject* focused_cell = nullptr;  // the list's latest report
  ~Reports() {
    for (AtkObject* o : by_parent) g_object_unref(o);
    if (focused_cell) g_object_unref(focused_cell);
  }
};

std::string description_of(AtkObject* o) {
  const char* d = o ? atk_object_get_description(o) : nullptr;
  return d ? d : "";
}

bool has_state(AtkObject* o, AtkStateType state) {
  AtkStateSet* states = atk_object_ref_state_set(o);
  const bool has = atk_state_set_contains_state(states, state);
  g_object_unref(states);
  return has;
}

class ListRefill : public FixWindow {
 protected:
  // A focused list of three rows, its cursor on the first; the reports
  // watched from here on.
  void SetUp() override {
    FixWindow::SetUp();
    heading = add(new wxStaticText(panel, wxID_ANY, wxString::FromUTF8("评论")));
    list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
    list->AppendTextColumn("name");
    other = add(new wxButton(panel, wxID_ANY, "other"));
    for (const char* row : {"a", "b", "c"}) append_row(list, row);
    ASSERT_TRUE(show());
    list->SetFocus();
    ASSERT_TRUE(wait_focus_on(list));
    platform::set_list_cursor(list, 0);
    reports.list = gtk_widget_get_accessible(focus_widget(list));
    parent = atk_object_get_parent(reports.list);
    ASSERT_NE(parent, nullptr);
    by_parent_id = g_signal_connect(parent, "active-descendant-changed",
                                    G_CALLBACK(+[](AtkObject*, gpointer child, gpointer data) {
                                      auto* r = static_cast<Reports*>(data);
                                      r->by_parent.push_back(ATK_OBJECT(g_object_ref(child)));
                                    }),
                                    &reports);
    by_list_id = g_signal_connect(reports.list, "active-descendant-changed",
                                  G_CALLBACK(+[](AtkObject*, gpointer child, gpointer data) {
                                    auto* r = static_cast<Reports*>(data);
                                    if (r->focused_cell) g_object_unref(r->focused_cell);
                                    r->focused_cell = ATK_OBJECT(g_object_ref(child));
                                  }),
                                  &reports);
  }
  void TearDown() override {
    if (parent) g_signal_handler_disconnect(parent, by_parent_id);
    if (reports.list) g_signal_handler_disconnect(reports.list, by_list_id);
    FixWindow::TearDown();
  }

  // As the program fills a list anew: the rows, the cursor on `row` (none
  // for -1), then the list's new name, in one go.
  void refill(std::initializer_list<const char*> rows, int row, const char* name) {
    list->DeleteAllItems();
    for (const char* r : rows) append_row(list, r);
    if (row >= 0) platform::set_list_cursor(list, row);
    platform::set_accessible_name(list, wxString::FromUTF8(name));
  }

  wxStaticText* heading = nullptr;  // the list's label
  wxDataViewListCtrl* list = nullptr;
  wxButton* other = nullptr;
  AtkObject* parent = nullptr;
  Reports reports;
  gulong by_parent_id = 0, by_list_id = 0;
};

TEST_F(ListRefill, TheNewRowComesAfterANamelessPlaceholderAndCarriesTheListsName) {
  append_row(list, "d");
  run_queued();
  EXPECT_TRUE(reports.by_parent.empty()) << "a row added to a list with rows";
  list->DeleteAllItems();
  run_queued();
  EXPECT_TRUE(reports.by_parent.empty()) << "the list emptied";

  refill({"new", "rows"}, 0, "新的列表");
  ASSERT_TRUE(pump_until([&] { return !reports.by_parent.empty(); }));
  ASSERT_TRUE(pump_until([&] { return description_of(reports.focused_cell) == "新的列表"; }))
      << "the landing cell describes itself as \"" << description_of(reports.focused_cell) << "\"";
  ASSERT_EQ(reports.by_parent.size(), 1u) << "reports of the list's focus";
  AtkObject* mark = reports.by_parent[0];
  EXPECT_NE(mark, reports.list) << "the list itself is read with its label, name and size";
  EXPECT_EQ(atk_object_get_parent(mark), reports.list);
  EXPECT_NE(atk_object_get_index_in_parent(mark), -1) << "an object without an index is taken for one gone";
  EXPECT_STREQ(atk_object_get_name(mark) ? atk_object_get_name(mark) : "", "");
  EXPECT_EQ(atk_object_get_role(mark), ATK_ROLE_REDUNDANT_OBJECT);
  EXPECT_TRUE(has_state(mark, ATK_STATE_FOCUSED));
  EXPECT_TRUE(has_state(mark, ATK_STATE_SELECTED)) << "a reader says \"not selected\" of it";

  // The focus moves on: the name was the landing's news only.
  AtkObject* landed = ATK_OBJECT(g_object_ref(reports.focused_cell));
  press(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return reports.focused_cell != landed; }));
  EXPECT_TRUE(pump_until([&] { return description_of(landed).empty(); })) << description_of(landed);
  EXPECT_EQ(description_of(reports.focused_cell), "");
  g_object_unref(landed);
  EXPECT_EQ(reports.by_parent.size(), 1u);
}

// A refill that changes the list's label too (the heading of a level of
// comments) has the label said with the name; the next, which keeps it, the
// name alone.
TEST_F(ListRefill, ALabelTheRefillChangedIsSaidWithTheName) {
  heading->SetLabel(wxString::FromUTF8("楼中楼"));
  refill({"reply"}, 0, "共 1 条回复");
  EXPECT_TRUE(pump_until([&] { return description_of(reports.focused_cell) == "楼中楼 共 1 条回复"; }))
      << "the landing cell describes itself as \"" << description_of(reports.focused_cell) << "\"";
  refill({"other", "replies"}, 0, "共 2 条回复");
  EXPECT_TRUE(pump_until([&] { return description_of(reports.focused_cell) == "共 2 条回复"; }))
      << "the landing cell describes itself as \"" << description_of(reports.focused_cell) << "\"";
}

TEST_F(ListRefill, LeavingTheListTakesTheNameOffTheLandingCell) {
  refill({"new", "rows"}, 1, "新的列表");
  ASSERT_TRUE(pump_until([&] { return description_of(reports.focused_cell) == "新的列表"; }));
  AtkObject* landed = ATK_OBJECT(g_object_ref(reports.focused_cell));
  other->SetFocus();
  ASSERT_TRUE(wait_focus_on(other));
  EXPECT_TRUE(pump_until([&] { return description_of(landed).empty(); })) << description_of(landed);
  g_object_unref(landed);
}

TEST_F(ListRefill, ARefillLandingOnNoRowReportsTheList) {
  refill({"new", "rows"}, -1, "新的列表");
  EXPECT_TRUE(pump_until([&] { return reports.by_parent.size() == 2; })) << reports.by_parent.size() << " reports";
  run_queued();
  ASSERT_EQ(reports.by_parent.size(), 2u);
  EXPECT_NE(reports.by_parent[0], reports.list);
  EXPECT_EQ(reports.by_parent[1], reports.list) << "nothing else says where the focus is";
}

}  // namespace
}  // namespace vorlent::testing
