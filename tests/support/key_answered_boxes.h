#pragma once
// Real message boxes over the window that owns them, each answered with
// Enter from inside its own loop once it shows, as a user would.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "support/list_window.h"

namespace vorlent::testing {

struct KeyAnsweredBoxes : RecordingDialogs, wxModalDialogHook {
  struct Shown {
    std::string text, title;
    wxWindow* parent;
    app::BoxKind kind;
  };
  std::vector<Shown> shown;

  KeyAnsweredBoxes() { Register(); }
  ~KeyAnsweredBoxes() override { Unregister(); }
  void message(wxWindow* parent, const wxString& text, const wxString& title, app::BoxKind kind) override {
    RecordingDialogs::message(parent, text, title, kind);
    shown.push_back({app::to_utf8(text), app::to_utf8(title), parent, kind});
    long icon = kind == app::BoxKind::Error     ? wxICON_ERROR
                : kind == app::BoxKind::Warning ? wxICON_WARNING
                                                : wxICON_INFORMATION;
    platform::show_message_box(parent, text, title, wxOK | icon);
  }
  int Enter(wxDialog* box) override {
    if (!dynamic_cast<wxMessageDialog*>(box)) return wxID_NONE;
    wxTheApp->CallAfter([box] {
      auto widget = [box] { return static_cast<GtkWidget*>(box->GetHandle()); };
      if (!pump_until([&] { return widget() && gtk_widget_get_mapped(widget()); }, 8000)) {
        // A box that never shows is closed, so that the test fails rather than hangs.
        if (widget()) gtk_dialog_response(GTK_DIALOG(widget()), GTK_RESPONSE_CANCEL);
        return;
      }
      give_keyboard_focus(box);
      press_key_on(gtk_widget_get_window(widget()), GDK_KEY_Return);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

}  // namespace vorlent::testing
