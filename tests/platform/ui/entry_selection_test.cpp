// A filled field reached by Tab has its text selected only once the screen
// reader has been told the field has the focus: a report made while the
// text is selected is dropped by Orca, which then reads "selected" alone.
#include <wx/button.h>
#include <wx/textctrl.h>

#include <string>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using EntrySelection = FixWindow;

struct FocusReports {
  GtkWidget* entry = nullptr;
  int focused = 0;
  int with_selection = 0;  // reports made while the text was selected
};

void on_state(AtkObject*, const char* name, gboolean on, gpointer data) {
  if (!on || std::string(name ? name : "") != "focused") return;
  auto* r = static_cast<FocusReports*>(data);
  ++r->focused;
  if (gtk_editable_get_selection_bounds(GTK_EDITABLE(r->entry), nullptr, nullptr)) ++r->with_selection;
}

TEST_F(EntrySelection, TheTextIsSelectedAfterTheFocusIsReported) {
  auto* before = add(new wxButton(panel, wxID_ANY, "before"));
  auto* field = add(new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8("已有的文字")));
  ASSERT_TRUE(show());
  before->SetFocus();
  ASSERT_TRUE(wait_focus_on(before));
  FocusReports reports;
  reports.entry = focus_widget(field);
  ASSERT_TRUE(GTK_IS_ENTRY(reports.entry));
  AtkObject* accessible = gtk_widget_get_accessible(reports.entry);
  gulong id = g_signal_connect(accessible, "state-change", G_CALLBACK(on_state), &reports);
  press(GDK_KEY_Tab);
  const int length = static_cast<int>(field->GetLastPosition());
  EXPECT_TRUE(pump_until([&] {
    int start = 0, end = 0;
    return gtk_editable_get_selection_bounds(GTK_EDITABLE(reports.entry), &start, &end) && start == 0 &&
           end == length;
  })) << "the text was never selected";
  pump(100);
  g_signal_handler_disconnect(accessible, id);
  EXPECT_GE(reports.focused, 1);
  EXPECT_EQ(reports.with_selection, 0) << "the focus was reported while the text was selected";
}

}  // namespace
}  // namespace vorlent::testing
