#pragma once
// Real message boxes in an Orca session, each given the focus as a window
// manager would once it shows, and answered with Enter only after Orca has
// read it and gone quiet, as a user would.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <string>

#include "platform/ui/message_box.h"
#include "support/list_window.h"
#include "support/orca_session.h"

namespace vorlent::testing {

struct OrcaAnsweredBoxes : RecordingDialogs, wxModalDialogHook {
  OrcaSession& orca;
  int answered = 0;
  std::string showing;  // the first line of the box that shows
  explicit OrcaAnsweredBoxes(OrcaSession& o) : orca(o) { Register(); }
  ~OrcaAnsweredBoxes() override { Unregister(); }

  void message(wxWindow* parent, const wxString& text, const wxString& title, app::BoxKind kind) override {
    RecordingDialogs::message(parent, text, title, kind);
    // Orca speaks a full-width mark as its plain one.
    showing = app::to_utf8(text.BeforeFirst('\n').BeforeLast(L'！'));
    if (showing.empty()) showing = app::to_utf8(text.BeforeFirst('\n'));
    platform::show_message_box(parent, text, title, wxOK | wxICON_INFORMATION);
    ++answered;
  }
  int Enter(wxDialog* box) override {
    if (!dynamic_cast<wxMessageDialog*>(box)) return wxID_NONE;
    wxTheApp->CallAfter([this, box] {
      auto widget = [box] { return static_cast<GtkWidget*>(box->GetHandle()); };
      const bool shown = pump_until([&] { return widget() && gtk_widget_get_mapped(widget()); }, OrcaSession::kWaitMs);
      EXPECT_TRUE(shown) << "the box never showed";
      if (shown) {
        const double t = orca.now();
        EXPECT_TRUE(orca.focus(box));
        EXPECT_TRUE(orca.wait_heard(kOrca, showing, t));
        EXPECT_TRUE(orca.wait_quiet());
        bool answered = false;
        const gulong id = g_signal_connect_swapped(widget(), "response", G_CALLBACK(+[](bool* a) { *a = true; }), &answered);
        orca.type(GDK_KEY_Return);
        // A box that Enter did not close is closed, so that the case fails
        // rather than hangs.
        const bool closed = pump_until([&] { return answered; }, OrcaSession::kWaitMs);
        g_signal_handler_disconnect(widget(), id);
        if (!closed) {
          ADD_FAILURE() << "Enter did not close the box";
          if (widget()) gtk_dialog_response(GTK_DIALOG(widget()), GTK_RESPONSE_CANCEL);
        }
      } else if (widget()) {
        gtk_dialog_response(GTK_DIALOG(widget()), GTK_RESPONSE_CANCEL);
      }
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

}  // namespace vorlent::testing
