// A text field without the focus tells the screen reader of its text but not
// of its caret: cleared or filled by the program as the focus comes to it,
// it would else be taken for focused by the caret's report and its focus
// report dropped. With the focus, its caret's moves are told as GTK tells
// them.
#include <wx/button.h>
#include <wx/textctrl.h>

#include <algorithm>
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

// GTK reports an entry's focus twice, at once and again from the main loop.
// A caret the program moves in between (a sent message's input cleared as
// the focus comes to it) would reach Orca between the two, and Orca, which
// drops the first report as a copy of the second, takes the caret's field
// for focused without a word and the second report for nothing new. The
// caret is told once the focus is told to its end.
TEST_F(EntryCaret, ACaretMovedAsTheFocusComesIsToldAfterTheFocus) {
  auto* button = add(new wxButton(panel, wxID_ANY, "send"));
  auto* field = add(new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8("你好")));
  ASSERT_TRUE(show());
  button->SetFocus();
  ASSERT_TRUE(wait_focus_on(button));
  GtkWidget* entry = focus_widget(field);
  AtkObject* accessible = gtk_widget_get_accessible(entry);
  std::vector<std::string> told;
  const gulong caret = g_signal_connect(accessible, "text-caret-moved",
                                        G_CALLBACK(+[](AtkObject*, gint at, gpointer data) {
                                          static_cast<std::vector<std::string>*>(data)->push_back(
                                              "caret " + std::to_string(at));
                                        }), &told);
  const gulong focus = g_signal_connect(accessible, "state-change",
                                        G_CALLBACK(+[](AtkObject*, const char* name, gboolean on, gpointer data) {
                                          if (on && name && std::string(name) == "focused")
                                            static_cast<std::vector<std::string>*>(data)->push_back("focus");
                                        }), &told);
  field->SetInsertionPointEnd();
  field->SetFocus();
  // The program's own change, at once after the focus, before the loop runs.
  field->Clear();
  ASSERT_TRUE(pump_until([&] { return std::count(told.begin(), told.end(), std::string("caret 0")) > 0; }))
      << "the caret is never told";
  run_queued();
  const auto last_focus = std::find(told.rbegin(), told.rend(), std::string("focus"));
  const auto first_caret = std::find(told.begin(), told.end(), std::string("caret 0"));
  EXPECT_LT(told.rend() - last_focus - 1, first_caret - told.begin()) << "the caret came before the focus was told";
  g_signal_handler_disconnect(accessible, caret);
  g_signal_handler_disconnect(accessible, focus);
}

}  // namespace
}  // namespace vorlent::testing
