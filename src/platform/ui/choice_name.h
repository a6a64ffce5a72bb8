#pragma once
// A choice's (wxChoice, wxComboBox) name on the widget that takes its focus,
// with its current value, kept current as the selection changes.
#include <wx/string.h>

#include <gtk/gtk.h>

namespace vorlent::platform::detail {

// `combo` is the choice's GtkComboBox; naming it again replaces the name.
void name_choice(GtkWidget* combo, const wxString& name);
// The widget of the choice that takes the focus (its button or its entry).
GtkWidget* choice_focus_widget(GtkWidget* combo);

}  // namespace vorlent::platform::detail
