// A choice is read by its name and current value on the widget that takes
// its focus, as the value changes; an editable one by its name.
#include <wx/choice.h>
#include <wx/combobox.h>

#include "fix_window.h"
#include "platform/ui/accessible_name.h"

namespace vorlent::testing {
namespace {

using ChoiceName = FixWindow;

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

TEST_F(ChoiceName, AChoiceCarriesItsNameAndValue) {
  wxArrayString items;
  for (const char* item : {"动画", "音乐", "游戏"}) items.Add(wxString::FromUTF8(item));
  auto* choice = add(new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, items));
  choice->SetSelection(0);
  platform::set_accessible_name(choice, wxString::FromUTF8("分区"));
  ASSERT_TRUE(show());
  EXPECT_EQ(utf8(platform::focus_accessible_name(choice)), "分区 动画");
  choice->SetSelection(2);
  EXPECT_EQ(utf8(platform::focus_accessible_name(choice)), "分区 游戏");
  choice->SetFocus();
  GtkWidget* combo = static_cast<GtkWidget*>(choice->GetHandle());
  ASSERT_TRUE(pump_until([&] { return gtk_focus() && gtk_widget_is_ancestor(gtk_focus(), combo); }));
  // GTK focuses the button inside the combo box: that is what is named.
  const char* on_focus = atk_object_get_name(gtk_widget_get_accessible(gtk_focus()));
  EXPECT_STREQ(on_focus, "分区 游戏");
}

TEST_F(ChoiceName, AnEditableChoiceIsReadByItsName) {
  auto* combo = add(new wxComboBox(panel, wxID_ANY, wxString::FromUTF8("关键词")));
  combo->Append(wxString::FromUTF8("关键词"));
  platform::set_accessible_name(combo, wxString::FromUTF8("搜索"));
  ASSERT_TRUE(show());
  combo->SetFocus();
  ASSERT_TRUE(pump_until([&] { return gtk_focus() && GTK_IS_ENTRY(gtk_focus()); }));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(gtk_focus())), "搜索");
}

}  // namespace
}  // namespace vorlent::testing
