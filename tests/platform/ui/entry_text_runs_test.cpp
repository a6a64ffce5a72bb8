// A text field's text is one attribute run to its end, in characters, also
// beyond ASCII and wherever the screen reader asks, so that it is read
// whole.
#include <wx/textctrl.h>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using EntryTextRuns = FixWindow;

TEST_F(EntryTextRuns, TheRunOfAFieldEndsWhereItsTextEnds) {
  auto* field = add(new wxTextCtrl(panel, wxID_ANY));
  ASSERT_TRUE(show());
  AtkText* text = ATK_TEXT(gtk_widget_get_accessible(focus_widget(field)));
  for (const char* value : {"[视频卫星]", "演示,测试", "abc", "表情[加油武汉]和文字"}) {
    SCOPED_TRACE(value);
    field->ChangeValue(wxString::FromUTF8(value));
    pump(20);
    const int chars = atk_text_get_character_count(text);
    ASSERT_EQ(chars, static_cast<int>(g_utf8_strlen(value, -1)));
    for (int offset = 0; offset < chars; ++offset) {
      gint start = -1, end = -1;
      AtkAttributeSet* set = atk_text_get_run_attributes(text, offset, &start, &end);
      EXPECT_NE(set, nullptr) << "GTK's attributes stay";
      atk_attribute_set_free(set);
      EXPECT_EQ(start, 0) << "at " << offset;
      EXPECT_EQ(end, chars) << "at " << offset;
    }
  }
}

}  // namespace
}  // namespace vorlent::testing
