#include "ui/window_keys.h"

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/window.h>

namespace vorlent::ui {

namespace {

// Sees every event once, before any handler: the key hook event is given
// just enough propagation to reach the top-level window of the window it
// comes from, and no further.
class KeyBoundary : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_CHAR_HOOK || !event.ShouldPropagate()) return Event_Skip;
    auto* from = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!from) return Event_Skip;
    int hops = 0;
    wxWindow* w = from;
    while (w && !w->IsTopLevel()) {
      w = w->GetParent();
      ++hops;
    }
    // A window outside any top-level one keeps the usual way.
    if (!w) return Event_Skip;
    event.StopPropagation();
    event.ResumePropagation(hops);
    return Event_Skip;
  }
};

}  // namespace

void keep_keys_in_their_window() {
  // Lives as long as the process: wx keeps filters in a list of its own.
  static KeyBoundary* boundary = [] {
    auto* b = new KeyBoundary();
    wxEvtHandler::AddFilter(b);
    return b;
  }();
  (void)boundary;
}

}  // namespace vorlent::ui
