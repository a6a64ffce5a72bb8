/*
 * Lets a test act on a popup menu from inside the menu's own event loop, and reads the clipboard.
 * A polling timer waits for the menu, runs the test's action once and takes the menu down if it is
 * still open. Unfired timers stay in one shared list, so that a test's end can stop them.
 */
#include "menu_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <wx/clipbrd.h>
#include <wx/menu.h>

namespace vorlent::testing {

std::vector<wxTimer*>& pending_timers() {
  static std::vector<wxTimer*> timers;
  return timers;
}

void forget_timer(wxTimer* timer) {
  auto& t = pending_timers();
  t.erase(std::remove(t.begin(), t.end(), timer), t.end());
}

void when_menu(app::SocialFeature& social, std::function<void(wxMenu*)> act) {
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [timer, &social, act](wxTimerEvent&) {
    app::SocialFeature* s = &social;
    if (wxMenu* menu = s->open_menu()) {
      timer->Stop();
      forget_timer(timer);
      // The timer (and this lambda) may go while the loop is pumped.
      auto run = act;
      // Deletion is queued because the timer's own handler is still running here.
      wxTheApp->CallAfter([timer] { delete timer; });
      pump(100);
      run(menu);
      pump(100);
      if (s->open_menu()) close_menu(menu);
    }
  });
  pending_timers().push_back(timer);
  timer->Start(20);
}

void stop_pending_timers() {
  // Timers that fired have left the list already, so none is deleted twice.
  for (wxTimer* t : pending_timers()) {
    t->Stop();
    delete t;
  }
  pending_timers().clear();
}

void focus_window(wxWindow* top) { give_keyboard_focus(top); }

std::string clipboard_text() {
  std::string out;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) out = app::to_utf8(data.GetText());
    wxTheClipboard->Close();
  }
  return out;
}

}  // namespace vorlent::testing

namespace vorlent::testing {

void press_key_in_menu(wxMenu* menu, unsigned keyval) {
  GdkWindow* gdk_window = gtk_widget_get_window(menu->m_menu);
  if (!gdk_window) return;
  press_key_on(gdk_window, keyval);
  pump(40);
}

void close_menu(wxMenu* menu) { gtk_menu_popdown(GTK_MENU(menu->m_menu)); }

}  // namespace vorlent::testing
