#include "platform/ui/menu_bar_mode.h"

#include <wx/app.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/key_hook.h"
#include "platform/ui/posted_calls.h"

namespace vorlent::platform {

namespace {

// A widget pointer that turns null when the widget goes away.
class WeakWidget {
 public:
  WeakWidget() = default;
  WeakWidget(const WeakWidget&) = delete;
  WeakWidget& operator=(const WeakWidget&) = delete;
  ~WeakWidget() { set(nullptr); }
  void set(GtkWidget* w) {
    if (w_) g_object_remove_weak_pointer(G_OBJECT(w_), reinterpret_cast<gpointer*>(&w_));
    w_ = w;
    if (w_) g_object_add_weak_pointer(G_OBJECT(w_), reinterpret_cast<gpointer*>(&w_));
  }
  GtkWidget* get() const { return w_; }

 private:
  GtkWidget* w_ = nullptr;
};

struct BarMode {
  WeakWidget armed;      // the window where Alt went down with no other key
  WeakWidget window;     // the window whose bar has the focus; null outside the mode
  WeakWidget bar;
  WeakWidget title;      // the focused menu title
  WeakWidget had_focus;  // what gets the focus back
  std::vector<gulong> window_handlers;
  gulong bar_handler = 0;
  // A menu of the bar is open, and GTK's menu keys have the keyboard; the
  // title keeps the window's focus until the menu closes.
  bool menu_open = false;
  // The menu has closed and a box it opened is in front: the focus goes
  // back when the window is no longer active or the box goes.
  bool behind_box = false;
  guint returning = 0;  // the idle call that gives the focus back
  // Counts the menus closed, so that a queued give-back knows it is still
  // the one for this menu.
  unsigned closings = 0;
};

BarMode& mode() {
  static BarMode* m = new BarMode();  // lives as long as the process, as the snooper does
  return *m;
}

bool is_alt(guint keyval) {
  return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R || keyval == GDK_KEY_Meta_L ||
         keyval == GDK_KEY_Meta_R;
}

bool usable(GtkWidget* title) {
  return GTK_IS_MENU_ITEM(title) && gtk_widget_get_visible(title) && gtk_widget_is_sensitive(title);
}

// The shown menu bar of `top` (the first one), or null.
GtkWidget* find_menu_bar(GtkWidget* w) {
  if (!w || !gtk_widget_get_mapped(w)) return nullptr;
  if (GTK_IS_MENU_BAR(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* c = children; c && !found; c = c->next) found = find_menu_bar(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

std::vector<GtkWidget*> titles_of(GtkWidget* bar) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* c = children; c; c = c->next)
    if (usable(GTK_WIDGET(c->data))) out.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return out;
}

guint mnemonic_of(GtkWidget* title) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(title));
  return GTK_IS_LABEL(label) ? gtk_label_get_mnemonic_keyval(GTK_LABEL(label)) : GDK_KEY_VoidSymbol;
}

void unmark(GtkWidget* title) {
  if (!title) return;
  gtk_widget_unset_state_flags(title, GTK_STATE_FLAG_PRELIGHT);
  gtk_widget_set_can_focus(title, FALSE);
}

// The title takes the real keyboard focus, so that a screen reader hears it
// as it hears any focused control.
void focus_title(GtkWidget* title) {
  auto& m = mode();
  GtkWidget* before = m.title.get();
  gtk_widget_set_can_focus(title, TRUE);
  gtk_widget_grab_focus(title);
  gtk_widget_set_state_flags(title, GTK_STATE_FLAG_PRELIGHT, FALSE);
  if (before && before != title) unmark(before);
  m.title.set(title);
}

// Ends the mode; the control that had the focus has it again, unless the
// focus has left the title meanwhile (a menu's entry moved it).
void leave() {
  auto& m = mode();
  GtkWidget* window = m.window.get();
  for (gulong id : m.window_handlers)
    if (window) g_signal_handler_disconnect(window, id);
  m.window_handlers.clear();
  if (m.bar_handler && m.bar.get()) g_signal_handler_disconnect(m.bar.get(), m.bar_handler);
  m.bar_handler = 0;
  if (m.returning) g_source_remove(m.returning);
  m.returning = 0;
  m.menu_open = false;
  m.behind_box = false;
  ++m.closings;
  GtkWidget* title = m.title.get();
  GtkWidget* back = m.had_focus.get();
  m.window.set(nullptr);
  m.bar.set(nullptr);
  m.title.set(nullptr);
  m.had_focus.set(nullptr);
  const bool on_title = window && title && gtk_window_get_focus(GTK_WINDOW(window)) == title;
  if (on_title && !gtk_widget_in_destruction(window)) {
    if (back && gtk_widget_get_toplevel(back) == window && gtk_widget_is_sensitive(back) &&
        gtk_widget_get_visible(back)) {
      // A text box gets its caret back as it was, not its whole text selected.
      if (GTK_IS_ENTRY(back))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(back));
      else
        gtk_widget_grab_focus(back);
    } else
      gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  }
  unmark(title);
}

gboolean leave_later(gpointer) {
  mode().returning = 0;
  leave();
  return G_SOURCE_REMOVE;
}

// Once GTK has taken in what is going on (the window gone inactive).
void leave_soon() {
  auto& m = mode();
  if (!m.returning) m.returning = g_idle_add(leave_later, nullptr);
}

gboolean leave_on_focus_out(GtkWidget*, GdkEvent*, gpointer) {
  auto& m = mode();
  if (m.behind_box)
    leave_soon();  // once the window is inactive: nothing is read
  else if (!m.menu_open)
    leave();
  return FALSE;
}

// The box in front has gone.
void leave_on_grab_notify(GtkWidget*, gboolean unshadowed, gpointer) {
  if (unshadowed && mode().behind_box) leave_soon();
}

void leave_on_unmap(GtkWidget*, gpointer) { leave(); }

// A box of another window holds the keyboard while ours is still active:
// the focus moved now would be read before the box.
bool box_in_front(GtkWidget* window) {
  GtkWidget* grab = gtk_grab_get_current();
  return grab && gtk_widget_get_toplevel(grab) != window && gtk_window_is_active(GTK_WINDOW(window));
}

// The focus goes back now, or once the box in front is no longer in the way.
void give_back_unless_behind_box() {
  auto& m = mode();
  GtkWidget* window = m.window.get();
  if (window && box_in_front(window))
    m.behind_box = true;
  else
    leave();
}

// After the entry's own work (GTK runs it right after the menu closes, a
// modal box's loop included) and after the calls it queued, which may open
// a box: wx runs its queued calls in order.
gboolean menu_closed_later(gpointer) {
  auto& m = mode();
  m.returning = 0;
  if (!m.window.get()) return G_SOURCE_REMOVE;
  if (box_in_front(m.window.get())) {
    m.behind_box = true;
    return G_SOURCE_REMOVE;
  }
  const unsigned closing = m.closings;
  wxTheApp->CallAfter([closing] {
    if (mode().closings == closing && mode().menu_open) give_back_unless_behind_box();
  });
  run_posted_calls_soon();  // not held back by a screen reader's questions
  return G_SOURCE_REMOVE;
}

// The bar's menu closed (Esc, an entry, a click elsewhere).
void on_bar_deactivate(GtkMenuShell*, gpointer) {
  auto& m = mode();
  if (!m.menu_open || m.returning) return;
  ++m.closings;
  if (wxTheApp)
    m.returning = g_idle_add(menu_closed_later, nullptr);
  else
    leave_soon();
}

void enter(GtkWidget* window, GtkWidget* bar) {
  auto titles = titles_of(bar);
  if (titles.empty()) return;
  auto& m = mode();
  m.window.set(window);
  m.bar.set(bar);
  m.had_focus.set(gtk_window_get_focus(GTK_WINDOW(window)));
  m.window_handlers.push_back(g_signal_connect(window, "focus-out-event", G_CALLBACK(leave_on_focus_out), nullptr));
  m.window_handlers.push_back(g_signal_connect(window, "unmap", G_CALLBACK(leave_on_unmap), nullptr));
  m.window_handlers.push_back(g_signal_connect(window, "grab-notify", G_CALLBACK(leave_on_grab_notify), nullptr));
  m.bar_handler = g_signal_connect(bar, "deactivate", G_CALLBACK(on_bar_deactivate), nullptr);
  focus_title(titles.front());
}

// As GTK opens a menu by its mnemonic: the menu shows with its first item
// selected, and GTK's own menu keys take over. The title keeps the focus
// until the menu has closed: a control focused before the menu opens is
// read in place of the menu.
void open(GtkWidget* title) {
  auto& m = mode();
  m.menu_open = true;
  gtk_widget_mnemonic_activate(title, FALSE);
  GtkWidget* bar = m.bar.get();
  if (m.menu_open && !(bar && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(bar)))) leave();
}

void move(int step, bool to_end = false) {
  auto& m = mode();
  auto titles = titles_of(m.bar.get());
  if (titles.empty()) {
    leave();
    return;
  }
  const int n = static_cast<int>(titles.size());
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (titles[i] == m.title.get()) at = i;
  if (to_end)
    at = step < 0 ? 0 : n - 1;
  else
    at = ((at + step) % n + n) % n;
  focus_title(titles[at]);
}

void key_in_mode(const GdkEventKey* event) {
  auto& m = mode();
  if (!m.bar.get() || !m.title.get()) {
    leave();
    return;
  }
  switch (event->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      move(-1);
      return;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      move(1);
      return;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      move(-1, true);
      return;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      move(1, true);
      return;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      open(m.title.get());
      return;
    case GDK_KEY_Escape:
      leave();
      return;
    default:
      break;
  }
  if (is_alt(event->keyval)) {
    leave();
    return;
  }
  const guint key = gdk_keyval_to_lower(event->keyval);
  for (GtkWidget* title : titles_of(m.bar.get()))
    if (gdk_keyval_to_lower(mnemonic_of(title)) == key) {
      open(title);
      return;
    }
  // Any other key is held here, as the bar's keyboard mode does elsewhere.
}

bool snoop(GtkWidget* grab_widget, const GdkEventKey* event) {
  auto& m = mode();
  const bool press = event->type == GDK_KEY_PRESS;
  GtkWidget* top = grab_widget ? gtk_widget_get_toplevel(grab_widget) : nullptr;
  if (!top || !GTK_IS_WINDOW(top)) top = nullptr;
  if (m.window.get() && !m.menu_open && !m.behind_box) {
    if (top == m.window.get()) {
      if (press) key_in_mode(event);
      return TRUE;
    }
    // A key for another window (a box that opened meanwhile) ends the mode
    // and goes its way.
    leave();
  }
  const guint held = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                     GDK_META_MASK | GDK_MOD4_MASK);
  if (press) {
    // Alt in an open menu or in a box the menu opened leaves the focus with
    // the menu: the give-back comes as the menu or the box goes.
    const bool waits = m.menu_open || m.behind_box;
    m.armed.set(is_alt(event->keyval) && held == 0 && !waits ? top : nullptr);
    return FALSE;
  }
  if (is_alt(event->keyval) && top && m.armed.get() == top) {
    m.armed.set(nullptr);
    if (m.window.get()) leave();
    if (GtkWidget* bar = find_menu_bar(top)) enter(top, bar);
  }
  return FALSE;
}

// Alt held while clicking is no press of Alt alone, and a click leaves the
// bar (a click in its open menu closes the menu, which then gives the focus
// back).
gboolean on_any_button(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  auto& m = mode();
  m.armed.set(nullptr);
  if (m.window.get() && !m.menu_open && !m.behind_box) leave();
  return TRUE;  // stay installed
}

// Alt that went down before its window lost the focus (Alt+Tab to another
// window and back) is no press of Alt alone there.
gboolean on_any_focus_out(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n >= 1 && GTK_IS_WINDOW(g_value_get_object(&values[0]))) mode().armed.set(nullptr);
  return TRUE;  // stay installed
}

}  // namespace

void detail::install_menu_bar_mode() {
  // Before any window's handlers, which is what a mode that holds keys needs.
  detail::take_keys(snoop);
  if (guint button = g_signal_lookup("button-press-event", GTK_TYPE_WIDGET))
    g_signal_add_emission_hook(button, 0, on_any_button, nullptr, nullptr);
  if (guint focus_out = g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET))
    g_signal_add_emission_hook(focus_out, 0, on_any_focus_out, nullptr, nullptr);
}

bool menu_bar_mode_active() {
  auto& m = mode();
  return m.window.get() != nullptr && !m.menu_open && !m.behind_box;
}

}  // namespace vorlent::platform
