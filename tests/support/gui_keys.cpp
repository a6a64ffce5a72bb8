/*
 * Feeds made-up key and focus events straight into GTK's dispatcher, so a test drives a window's
 * own handlers without the X server sending anything. The key helpers end in one event builder,
 * whose dispatch returns once the handlers have run. What those handlers queue needs the pump
 * functions, which turn the GTK and wx loops by hand; focus changes pump by themselves, key
 * presses leave it to the caller.
 */
#include "support/gui_keys.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

namespace vorlent::testing {

namespace {

// `modifiers` only sets state bits: no events are sent for the modifier keys themselves.
void send_key(GdkWindow* gdk_window, GdkEventType type, unsigned keyval, int modifiers) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkEvent* ev = gdk_event_new(type);
  // gdk_event_free drops the event's window reference, so the event needs one of its own.
  ev->key.window = GDK_WINDOW(g_object_ref(gdk_window));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = keyval;
  guint state = 0;
  if (modifiers & kCtrl) state |= GDK_CONTROL_MASK;
  if (modifiers & kAlt) state |= GDK_MOD1_MASK;
  if (modifiers & kShift) state |= GDK_SHIFT_MASK;
  ev->key.state = state;
  // As GDK marks a key the X keymap has as a modifier.
  switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_ISO_Level3_Shift:
      ev->key.is_modifier = 1;
      break;
    default:
      break;
  }
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // The first keymap entry is taken; a keyval without one is still sent, its keycode left at 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0) {
    ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    ev->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(ev);
  gdk_event_free(ev);
}

GdkWindow* gdk_window_of(wxTopLevelWindow* window) {
  return gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
}

}  // namespace

void press_key(wxTopLevelWindow* window, unsigned keyval, int modifiers) {
  press_key_on(gdk_window_of(window), keyval, modifiers);
}

void press_key_on(GdkWindow* gdk_window, unsigned keyval, int modifiers) {
  send_key(gdk_window, GDK_KEY_PRESS, keyval, modifiers);
  send_key(gdk_window, GDK_KEY_RELEASE, keyval, modifiers);
}

void key_down(wxTopLevelWindow* window, unsigned keyval, int modifiers) {
  send_key(gdk_window_of(window), GDK_KEY_PRESS, keyval, modifiers);
}

void key_up(wxTopLevelWindow* window, unsigned keyval, int modifiers) {
  send_key(gdk_window_of(window), GDK_KEY_RELEASE, keyval, modifiers);
}

void tap_alt(wxTopLevelWindow* window) {
  // As X reports it: the press before Alt is held, the release while it is.
  key_down(window, GDK_KEY_Alt_L, kNone);
  key_up(window, GDK_KEY_Alt_L, kAlt);
}

// Each round drains GTK, then gives wx its pending events and an idle pass, and only then asks
// `done`. The check after the loop catches a condition met during the final sleep; with a timeout
// of 0 it is the only one.
bool pump_until(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->ProcessIdle();
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The condition never holds, so events are handled for the whole time.
void pump(int ms) {
  pump_until([] { return false; }, ms);
}

// True at the first check, so one round runs and nothing sleeps.
void run_queued() {
  pump_until([] { return true; });
}

namespace {

void send_focus_change(wxWindow* top, bool in) {
  GtkWidget* widget = static_cast<GtkWidget*>(top->GetHandle());
  GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
  ev->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  ev->focus_change.send_event = TRUE;
  ev->focus_change.in = in;
  gtk_main_do_event(ev);
  gdk_event_free(ev);
  pump(30);
}

}  // namespace

void give_keyboard_focus(wxWindow* top) { send_focus_change(top, TRUE); }

void take_keyboard_focus(wxWindow* top) { send_focus_change(top, FALSE); }

}  // namespace vorlent::testing
