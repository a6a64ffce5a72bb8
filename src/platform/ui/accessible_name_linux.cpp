#include "platform/ui/accessible_name.h"

#include <wx/anybutton.h>
#include <wx/control.h>
#include <wx/dataview.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include "platform/ui/choice_name.h"

namespace vorlent::platform {

namespace {

void name_widget(GtkWidget* w, const char* name) {
  if (!w) return;
  if (AtkObject* a = gtk_widget_get_accessible(w)) atk_object_set_name(a, name);
}

// The widgets that stand for the control: its outer widget and the one that
// takes the focus (a data view's tree view sits inside a scrolled window).
template <class F>
void for_each_widget(wxWindow* window, F&& f) {
  if (!window) return;
  GtkWidget* outer = static_cast<GtkWidget*>(window->GetHandle());
  GtkWidget* inner = window->GetConnectWidget();
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(window)) inner = dv->GtkGetTreeView();
  if (outer) f(outer);
  if (inner && inner != outer) f(inner);
}

bool is_own_label(wxWindow* window, const wxString& name) {
  auto* button = dynamic_cast<wxAnyButton*>(window);
  if (!button) return false;
  return wxControl::RemoveMnemonics(button->GetLabel()) == wxControl::RemoveMnemonics(name);
}

}  // namespace

void set_accessible_name(wxWindow* window, const wxString& name) {
  if (!window) return;
  window->SetName(name);
  if (dynamic_cast<wxStaticText*>(window)) {
    set_accessible_description(window, name);
    return;
  }
  // GTK reads a button by its label, without the marker, as the label changes.
  if (is_own_label(window, name)) return;
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  if (outer && GTK_IS_COMBO_BOX(outer)) {
    name_widget(outer, name.utf8_str());
    detail::name_choice(outer, name);
    return;
  }
  for_each_widget(window, [&](GtkWidget* w) { name_widget(w, name.utf8_str()); });
}

void set_accessible_description(wxWindow* window, const wxString& description) {
  for_each_widget(window, [&](GtkWidget* w) {
    if (AtkObject* a = gtk_widget_get_accessible(w))
      atk_object_set_description(a, description.utf8_str());
  });
}

wxString accessible_name(wxWindow* window) {
  wxString out;
  for_each_widget(window, [&](GtkWidget* w) {
    if (!out.empty()) return;
    if (AtkObject* a = gtk_widget_get_accessible(w))
      if (const char* n = atk_object_get_name(a)) out = wxString::FromUTF8(n);
  });
  return out;
}

wxString focus_accessible_name(wxWindow* window) {
  if (!window) return {};
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  if (outer && GTK_IS_COMBO_BOX(outer)) {
    if (GtkWidget* focus = detail::choice_focus_widget(outer))
      if (AtkObject* a = gtk_widget_get_accessible(focus))
        if (const char* n = atk_object_get_name(a)) return wxString::FromUTF8(n);
    return {};
  }
  return accessible_name(window);
}

void set_mnemonic_target(wxWindow* label, wxWindow* target) {
  if (!label || !target) return;
  auto* widget = static_cast<GtkWidget*>(label->GetHandle());
  GtkWidget* focus = target->GetConnectWidget();
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(target)) focus = dv->GtkGetTreeView();
  if (!widget || !GTK_IS_LABEL(widget) || !focus) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(widget), focus);
  // wx points the mnemonic at the control's outer widget (a data view's
  // scrolled window) when it realises it; the label's own signal wins.
  g_signal_connect(widget, "mnemonic-activate",
                   G_CALLBACK(+[](GtkWidget*, gboolean, gpointer data) -> gboolean {
                     gtk_widget_grab_focus(GTK_WIDGET(data));
                     return TRUE;
                   }),
                   focus);
}

}  // namespace vorlent::platform
