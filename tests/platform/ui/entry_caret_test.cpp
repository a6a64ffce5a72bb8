// A text field without the focus tells the screen reader of its text but not
// of its caret: cleared or filled by the program as the focus comes to it,
// it would else be taken for focused by the caret's report and its focus
// report dropped. With the focus, its caret's moves are told as GTK tells
// them.
#include <wx/button.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using EntryCaret = FixWindow;

struct CaretReports {
  std::vector<int> carets;
  int text_changes = 0;
};

TEST_F(EntryCaret, OnlyAFocusedFieldTellsOfItsCaret) {
  auto* button = add(new wxButton(panel, wxID_ANY, "send"));
  auto* field = add(new wxTextCtrl(panel, wxID_ANY, wxString()));
  ASSERT_TRUE(show());
  button->SetFocus();
  ASSERT_TRUE(wait_focus_on(button));
  GtkWidget* entry = focus_widget(field);
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  AtkObject* accessible = gtk_widget_get_accessible(entry);
  CaretReports told;
  const gulong caret = g_signal_connect(accessible, "text-caret-moved",
                                        G_CALLBACK(+[](AtkObject*, gint at, gpointer data) {
                                          static_cast<CaretReports*>(data)->carets.push_back(at);
                                        }), &told);
  const gulong text = g_signal_connect(accessible, "text-changed",
                                       G_CALLBACK(+[](AtkObject*, gint, gint, gpointer data) {
                                         ++static_cast<CaretReports*>(data)->text_changes;
                                       }), &told);

  // Written and sent elsewhere: the field is filled to its end, then cleared.
  field->SetValue(wxString::FromUTF8("你好"));
  field->SetInsertionPointEnd();
  field->Clear();
  EXPECT_TRUE(pump_until([&] { return told.text_changes >= 2; })) << "its text is told still";
  run_queued();
  EXPECT_EQ(told.carets, std::vector<int>{}) << "a caret told without the focus";

  field->SetFocus();
  ASSERT_TRUE(wait_focus_on(field));
  run_queued();
  told.carets.clear();
  press(GDK_KEY_a);
  press(GDK_KEY_b);
  press(GDK_KEY_Left);
  EXPECT_TRUE(pump_until([&] { return told.carets == std::vector<int>{1, 2, 1}; }))
      << told.carets.size() << " carets told";
  // The selection is told after the changes made without the focus.
  int selections = 0;
  const gulong selected = g_signal_connect(accessible, "text-selection-changed",
                                           G_CALLBACK(+[](AtkObject*, gpointer data) { ++*static_cast<int*>(data); }),
                                           &selections);
  press(GDK_KEY_Right, kShift);
  EXPECT_TRUE(pump_until([&] { return selections == 1; })) << selections;
  g_signal_handler_disconnect(accessible, selected);
  g_signal_handler_disconnect(accessible, caret);
  g_signal_handler_disconnect(accessible, text);
}

}  // namespace
}  // namespace vorlent::testing
