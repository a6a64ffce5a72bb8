#pragma once
// A plain frame of controls under Xvfb with the program's accessibility
// fixes (tests/support/gui_main.cpp installs them), for the fixes' tests:
// controls are added top to bottom, the frame is shown with the keyboard
// focus, and keys go through GTK as the window system would send them.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include "support/gui_keys.h"

namespace vorlent::testing {

// A row of one text cell at the end of `list`.
inline void append_row(wxDataViewListCtrl* list, const char* text) {
  wxVector<wxVariant> row;
  row.push_back(wxVariant(wxString::FromUTF8(text)));
  list->AppendItem(row);
}

// The row of the tree view's cursor, -1 when none or past the rows.
inline int cursor_row(GtkWidget* tree) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(tree), &path, nullptr);
  if (!path) return -1;
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
  return model && row < gtk_tree_model_iter_n_children(model, nullptr) ? row : -1;
}

class FixWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "fixes", wxDefaultPosition, wxSize(400, 400));
    panel = new wxPanel(frame);
    sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
  }
  void TearDown() override {
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    pump(50);
  }

  template <class T>
  T* add(T* control, int proportion = 0) {
    sizer->Add(control, proportion, wxEXPAND | wxALL, 2);
    return control;
  }

  // Shown, mapped and holding the keyboard focus.
  ::testing::AssertionResult show() {
    panel->Layout();
    frame->Show();
    auto* top = static_cast<GtkWidget*>(frame->GetHandle());
    if (!pump_until([&] { return gtk_widget_get_mapped(top); }))
      return ::testing::AssertionFailure() << "the frame was never mapped";
    give_keyboard_focus(frame);
    return ::testing::AssertionSuccess();
  }

  void press(unsigned keyval, int modifiers = kNone) { press_key(frame, keyval, modifiers); }

  // The GTK widget holding the frame's focus now.
  GtkWidget* gtk_focus() const {
    return gtk_window_get_focus(GTK_WINDOW(static_cast<GtkWidget*>(frame->GetHandle())));
  }

  // The widget of `control` that takes the focus.
  static GtkWidget* focus_widget(wxWindow* control) {
    if (auto* dv = dynamic_cast<wxDataViewCtrl*>(control)) return dv->GtkGetTreeView();
    return control->GetConnectWidget();
  }

  bool wait_focus_on(wxWindow* control, int timeout_ms = 3000) {
    GtkWidget* want = focus_widget(control);
    return pump_until([&] { return gtk_focus() == want; }, timeout_ms);
  }

  // A button "开始" that disables itself when pressed and a field after it,
  // shown; Space pressed on the button has handed the focus to the field.
  ::testing::AssertionResult press_a_button_that_disables_itself(wxButton*& work, wxTextCtrl*& field) {
    work = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("开始")));
    field = add(new wxTextCtrl(panel, wxID_ANY));
    work->Bind(wxEVT_BUTTON, [w = work](wxCommandEvent&) { w->Disable(); });
    if (auto shown = show(); !shown) return shown;
    work->SetFocus();
    if (!wait_focus_on(work)) return ::testing::AssertionFailure() << "the button never took the focus";
    press(GDK_KEY_space);
    if (!wait_focus_on(field)) return ::testing::AssertionFailure() << "the focus never reached the field";
    return ::testing::AssertionSuccess();
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  wxBoxSizer* sizer = nullptr;
};

}  // namespace vorlent::testing
