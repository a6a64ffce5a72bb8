// What a screen reader is told of a list's rows: a row the program named is
// read by that name as its text, the row showing what it showed; a check
// list's check cell is a check box named by its row; a cell of a column of
// counts is read with what it counts.
#include <wx/checklst.h>
#include <wx/dataview.h>
#include <wx/listbox.h>

#include <string>
#include <vector>

#include "fix_window.h"
#include "platform/ui/list_cursor.h"

namespace vorlent::testing {
namespace {

wxString u8(const char* s) { return wxString::FromUTF8(s); }

AtkObject* table_of(wxListBox* list) { return gtk_widget_get_accessible(GTK_WIDGET(list->m_treeview)); }

std::string name_of(AtkObject* a) {
  const char* n = atk_object_get_name(a);
  return n ? n : "";
}

// What Orca reads of a text cell: its whole text.
std::string text_of(AtkObject* cell) {
  if (!ATK_IS_TEXT(cell)) return "";
  gchar* t = atk_text_get_text(ATK_TEXT(cell), 0, atk_text_get_character_count(ATK_TEXT(cell)));
  std::string out = t ? t : "";
  g_free(t);
  return out;
}

// The cell of `row` in `column`, held by the tree view.
AtkObject* cell_at(wxListBox* list, int row, int column) {
  AtkObject* cell = atk_table_ref_at(ATK_TABLE(table_of(list)), row, column);
  if (cell) g_object_unref(cell);
  return cell;
}

// The cell that reports the focus, or null.
AtkObject* focused_cell(wxListBox* list) {
  AtkObject* table = table_of(list);
  for (int i = 0; i < atk_object_get_n_accessible_children(table); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(table, i);
    if (!child) continue;
    AtkStateSet* states = atk_object_ref_state_set(child);
    const bool focused = atk_state_set_contains_state(states, ATK_STATE_FOCUSED);
    g_object_unref(states);
    g_object_unref(child);
    if (focused) return child;
  }
  return nullptr;
}

using ListRowNames = FixWindow;

TEST_F(ListRowNames, ANamedRowIsReadByItsName) {
  auto* list = add(new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
  auto* plain = add(new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 60)), 1);
  plain->Append(u8("    缩进的行"));
  list->Append(u8("甲 06-02 07:14"));
  list->Append(u8("    [口罩]"));
  platform::name_list_rows(list, {u8("甲 06-02 07:14"), u8("甲 06-02 07:14 [口罩]")});
  list->SetSelection(0);
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));

  press(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return list->GetSelection() == 1; }));
  AtkObject* cell = nullptr;
  ASSERT_TRUE(pump_until([&] { return (cell = focused_cell(list)) != nullptr && cell == cell_at(list, 1, 0); }));
  EXPECT_EQ(text_of(cell), "甲 06-02 07:14 [口罩]");
  EXPECT_EQ(name_of(cell), "甲 06-02 07:14 [口罩]");
  EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(cell), 2), g_utf8_get_char("0"));
  EXPECT_EQ(list->GetString(1), u8("    [口罩]")) << "the row shows what it showed";
  EXPECT_EQ(text_of(cell_at(list, 0, 0)), "甲 06-02 07:14");
  // A row the program did not name reads as drawn.
  EXPECT_EQ(text_of(cell_at(plain, 0, 0)), "    缩进的行");

  // Filled again: the new rows carry the new names.
  list->Clear();
  list->Append(u8("乙 06-03 08:00"));
  list->Append(u8("    你好"));
  platform::name_list_rows(list, {u8("乙 06-03 08:00"), u8("乙 06-03 08:00 你好")});
  EXPECT_EQ(text_of(cell_at(list, 1, 0)), "乙 06-03 08:00 你好");
}

TEST_F(ListRowNames, ACheckCellIsACheckBoxNamedByItsRow) {
  wxArrayString rows;
  rows.Add(u8("P1 开场"));
  rows.Add(u8("P2 火柴人与动画师"));
  auto* list = add(new wxCheckListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150), rows), 1);
  list->Check(0, true);
  platform::name_check_cells(list);
  list->SetSelection(0);
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));
  press(GDK_KEY_Down);
  AtkObject* cell = nullptr;
  ASSERT_TRUE(pump_until([&] {
    cell = focused_cell(list);
    return cell && name_of(cell) == "P2 火柴人与动画师";
  }));
  EXPECT_EQ(atk_object_get_role(cell), ATK_ROLE_CHECK_BOX) << atk_role_get_name(atk_object_get_role(cell));
  auto checked = [](AtkObject* a) {
    AtkStateSet* states = atk_object_ref_state_set(a);
    const bool on = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
    g_object_unref(states);
    return on;
  };
  EXPECT_FALSE(checked(cell));
  press(GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return list->IsChecked(1); })) << "Space toggles the row's check";
  EXPECT_TRUE(pump_until([&] { return checked(cell); }));
}

TEST_F(ListRowNames, ACountIsReadWithWhatItCounts) {
  auto* list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
  list->AppendTextColumn(u8("说"));
  list->AppendTextColumn(u8("点赞"));
  list->AppendTextColumn(u8("回复"));
  platform::read_column_as_count_of(list, 1, u8("赞"));
  platform::read_column_as_count_of(list, 2, u8("条回复"));
  auto append = [&](const char* said, const char* likes, const char* replies) {
    wxVector<wxVariant> row;
    for (const char* c : {said, likes, replies}) row.push_back(wxVariant(u8(c)));
    list->AppendItem(row);
  };
  append("第一条", "41", "0");
  append("第二条", "", "3");
  ASSERT_TRUE(show());
  AtkObject* table = gtk_widget_get_accessible(list->GtkGetTreeView());
  auto cell = [&](int row, int column) {
    AtkObject* c = atk_table_ref_at(ATK_TABLE(table), row, column);
    if (c) g_object_unref(c);  // held by the tree view
    return c;
  };
  EXPECT_EQ(text_of(cell(0, 1)), "41 赞");
  EXPECT_EQ(text_of(cell(0, 2)), "0 条回复");
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(cell(0, 1))), 4);
  EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(cell(0, 1)), 3), g_utf8_get_char("赞"));
  EXPECT_EQ(text_of(cell(1, 1)), "") << "an empty count stays empty";
  EXPECT_EQ(text_of(cell(1, 2)), "3 条回复");
  EXPECT_EQ(text_of(cell(0, 0)), "第一条") << "another column reads as drawn";
  EXPECT_EQ(list->GetTextValue(0, 1), u8("41")) << "the cell shows what it showed";

  // Emptied and filled again, as a reply thread takes the comments' place.
  list->DeleteAllItems();
  append("回复", "7", "0");
  EXPECT_EQ(text_of(cell(0, 1)), "7 赞");
}

}  // namespace
}  // namespace vorlent::testing
