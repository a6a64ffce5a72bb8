// The keyboard cursor of a list stays on its selected row, and a list with
// nothing selected takes its first arrow key to an end, for a data view
// and a list box alike.
#include <wx/dataview.h>
#include <wx/listbox.h>

#include <functional>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

// Both tests run once for each entry of kKinds, which hides two different controls behind calls
// that take a plain wxWindow pointer. A test makes the list, shows the window and gives the list
// the focus, then changes rows or selection from the program and sends a key. Each outcome is
// awaited with pump_until, since it may arrive only as events are handled, and is read back as a
// row index or as the cursor row of the focused GTK widget.
struct ListKind {
  const char* name;
  std::function<wxWindow*(wxWindow*)> make;
  // Both kinds clear before adding, so filling twice with true still leaves four rows.
  std::function<void(wxWindow*, bool)> fill;  // four rows, or none
  std::function<void(wxWindow*, int)> select;  // -1 clears
  std::function<int(wxWindow*)> selected;
};

const char* const kRows[] = {"一", "二", "三", "四"};

const ListKind kKinds[] = {
    {"data view",
     [](wxWindow* parent) -> wxWindow* {
       auto* list = new wxDataViewListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(300, 150));
       list->AppendTextColumn("name");
       return list;
     },
     [](wxWindow* w, bool rows) {
       // The cast is unchecked: an entry's calls must only be given the window its own make built.
       auto* list = static_cast<wxDataViewListCtrl*>(w);
       list->DeleteAllItems();
       if (rows)
         for (const char* row : kRows) append_row(list, row);
     },
     [](wxWindow* w, int row) {
       auto* list = static_cast<wxDataViewListCtrl*>(w);
       if (row < 0) list->UnselectAll();
       else list->SelectRow(row);
     },
     [](wxWindow* w) { return static_cast<wxDataViewListCtrl*>(w)->GetSelectedRow(); }},
    {"list box",
     [](wxWindow* parent) -> wxWindow* {
       return new wxListBox(parent, wxID_ANY, wxDefaultPosition, wxSize(300, 150));
     },
     [](wxWindow* w, bool rows) {
       auto* list = static_cast<wxListBox*>(w);
       list->Clear();
       if (rows)
         for (const char* row : kRows) list->Append(wxString::FromUTF8(row));
     },
     [](wxWindow* w, int row) {
       auto* list = static_cast<wxListBox*>(w);
       if (row < 0) list->SetSelection(wxNOT_FOUND);
       else list->SetSelection(row);
     },
     [](wxWindow* w) { return static_cast<wxListBox*>(w)->GetSelection(); }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListKind.
void PrintTo(const ListKind& kind, std::ostream* os) { *os << kind.name; }

class ListSelection : public FixWindow, public ::testing::WithParamInterface<ListKind> {};

TEST_P(ListSelection, TheCursorFollowsASelectionMadeByTheProgram) {
  const ListKind& kind = GetParam();
  wxWindow* list = add(kind.make(panel), 1);
  kind.fill(list, true);
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));
  GtkWidget* tree = focus_widget(list);
  // Row 2 leaves one row below it, so Down must land on 3; a cursor left behind on row 0 would go
  // to 1.
  kind.select(list, 2);
  EXPECT_TRUE(pump_until([&] { return cursor_row(tree) == 2; })) << "cursor on " << cursor_row(tree);
  // The next key moves on from the selected row.
  press(GDK_KEY_Down);
  EXPECT_TRUE(pump_until([&] { return kind.selected(list) == 3; })) << "selected " << kind.selected(list);
  kind.select(list, -1);
  EXPECT_TRUE(pump_until([&] { return cursor_row(tree) == -1; })) << "cursor left on " << cursor_row(tree);
}

// As a list is refilled under the focus (a new page, a reload).
TEST_P(ListSelection, TheFirstKeyOfARefilledListReachesAnEnd) {
  const ListKind& kind = GetParam();
  const struct {
    const char* name;
    unsigned key;
    int row;
  } table[] = {{"Down", GDK_KEY_Down, 0}, {"End", GDK_KEY_End, 3}};
  wxWindow* list = add(kind.make(panel), 1);
  ASSERT_TRUE(show());
  list->SetFocus();
  ASSERT_TRUE(wait_focus_on(list));
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // The focus is set once, before the loop, so each refill happens under it. The End pass starts
    // with row 0 still selected by the Down pass, and emptying the list drops that.
    kind.fill(list, false);
    kind.fill(list, true);
    ASSERT_TRUE(pump_until([&] { return kind.selected(list) < 0; }));
    press(c.key);
    EXPECT_TRUE(pump_until([&] { return kind.selected(list) == c.row; })) << "selected " << kind.selected(list);
  }
}

// Test names allow no spaces, hence the mapping from the first letter. A further kind would need
// its own suffix, as duplicate names are refused.
INSTANTIATE_TEST_SUITE_P(Lists, ListSelection, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name[0] == 'd' ? "DataView" : "ListBox"); });

}  // namespace
}  // namespace vorlent::testing
