// Tab and Shift+Tab go between a list's rows and the controls around it,
// past its column headers.
#include <wx/button.h>
#include <wx/dataview.h>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using ListHeaders = FixWindow;

TEST_F(ListHeaders, TabPassesTheColumnHeaders) {
  auto* before = add(new wxButton(panel, wxID_ANY, "before"));
  auto* list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(300, 150)), 1);
  list->AppendTextColumn(wxString::FromUTF8("标题"));
  list->AppendTextColumn(wxString::FromUTF8("作者"));
  // Built by hand, since append_row makes rows of one cell and this list needs a value for each of
  // its two columns.
  wxVector<wxVariant> row;
  row.push_back(wxVariant("a"));
  row.push_back(wxVariant("b"));
  list->AppendItem(row);
  auto* after = add(new wxButton(panel, wxID_ANY, "after"));
  ASSERT_TRUE(show());
  before->SetFocus();
  ASSERT_TRUE(wait_focus_on(before));
  // One walk, so the order matters: each press starts where the last one landed, before to list to
  // after, then back through the list to before.
  const struct {
    const char* name;
    int modifiers;
    wxWindow* lands_on;
  } table[] = {{"Tab into the list", kNone, list},
               {"Tab out of it", kNone, after},
               {"Shift+Tab into it", kShift, list},
               {"Shift+Tab out of it", kShift, before}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    press(GDK_KEY_Tab, c.modifiers);
    // For the list this waits for its tree view itself, so focus resting on a header's button
    // would not count and the wait would time out.
    EXPECT_TRUE(wait_focus_on(c.lands_on))
        << "focus on " << (gtk_focus() ? G_OBJECT_TYPE_NAME(gtk_focus()) : "nothing");
  }
}

}  // namespace
}  // namespace vorlent::testing
