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
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0) {
      ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      ev->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
  pump(40);
}

void close_menu(wxMenu* menu) { gtk_menu_popdown(GTK_MENU(menu->m_menu)); }

}  // namespace vorlent::testing
