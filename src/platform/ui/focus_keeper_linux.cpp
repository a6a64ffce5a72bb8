// GTK takes the keyboard focus from a control that is disabled and gives it
// to nothing: a reader hears nothing and no key works until Tab. The focus
// of a control disabled while it has it (a button whose work runs) moves to
// where its window said the user goes on, else on to the next control of
// its window that takes the focus, as Tab would, but never to one that
// closes or cancels the window: a second Space, common when feedback lags,
// would close it. It goes back to the control when it is enabled again,
// unless the user pressed a key or the program moved the focus meanwhile.
#include "platform/ui/focus_keeper.h"

#include <wx/dataview.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <vector>

#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/closing_buttons.h"
#include "platform/ui/key_hook.h"

namespace vorlent::platform {

namespace {

constexpr const char* kHandover = "vorlent-focus-handover";
constexpr const char* kFocusStop = "vorlent-focus-stop";  // on the control: a GWeakRef

// A control that lost the focus by being disabled, and where the focus went.
struct Handover {
  GWeakRef window;
  GWeakRef control;
  GWeakRef moved_to;
  gulong on_state = 0;  // on the control
};

template <typename T>
T* take(GWeakRef& ref) {
  return static_cast<T*>(g_weak_ref_get(&ref));
}

void end_handover(gpointer data) {
  auto* h = static_cast<Handover*>(data);
  if (GObject* c = take<GObject>(h->control)) {
    g_signal_handler_disconnect(c, h->on_state);
    g_object_unref(c);
  }
  g_weak_ref_clear(&h->window);
  g_weak_ref_clear(&h->control);
  g_weak_ref_clear(&h->moved_to);
  delete h;
}

void drop_handover(GtkWindow* window) { g_object_set_data(G_OBJECT(window), kHandover, nullptr); }

bool still_shown_in(GtkWidget* control, GtkWindow* window) {
  return gtk_widget_get_toplevel(control) == GTK_WIDGET(window) && gtk_widget_get_mapped(control) &&
         gtk_widget_get_visible(GTK_WIDGET(window));
}

void set_focus_chain(GtkWidget* from, bool on) {
  for (GtkWidget* w = from; GtkWidget* parent = gtk_widget_get_parent(w); w = parent)
    if (GTK_IS_CONTAINER(parent)) gtk_container_set_focus_child(GTK_CONTAINER(parent), on ? w : nullptr);
}

// As Tab from `from`: the containers are told where the focus was, which
// GTK forgot when it took the focus away. Past the last control, round to
// the first, as Tab goes.
bool tab_on(GtkWindow* window, GtkWidget* from) {
  set_focus_chain(from, true);
  if (gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD)) return true;
  set_focus_chain(from, false);
  return gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD);
}

void collect_closers(GtkWidget* w, std::vector<GtkWidget*>* out) {
  if (gtk_widget_get_can_focus(w) && detail::closes_its_window(w)) out->push_back(w);
  if (GTK_IS_CONTAINER(w))
    gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* child, gpointer data) {
      collect_closers(child, static_cast<std::vector<GtkWidget*>*>(data));
    }, out);
}

// A closing button declines the focus Tab offers it, so that nothing is
// told of a focus that only passes by.
gboolean decline_focus(GtkWidget* widget, GtkDirectionType, gpointer) {
  g_signal_stop_emission_by_name(widget, "focus");
  return FALSE;
}

void move_focus_on(GtkWindow* window, GtkWidget* from) {
  std::vector<GtkWidget*> closers;
  collect_closers(GTK_WIDGET(window), &closers);
  std::vector<gulong> declining;
  for (GtkWidget* c : closers) declining.push_back(g_signal_connect(c, "focus", G_CALLBACK(decline_focus), nullptr));
  // When nothing else takes the focus, the window keeps none.
  tab_on(window, from);
  for (size_t i = 0; i < closers.size(); ++i) g_signal_handler_disconnect(closers[i], declining[i]);
}

// The control the window named for `control`, if it can take the focus now.
GtkWidget* focus_stop_of(GtkWindow* window, GtkWidget* control) {
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(control), kFocusStop));
  auto* stop = ref ? take<GtkWidget>(*ref) : nullptr;
  if (!stop) return nullptr;
  const bool usable = gtk_widget_get_toplevel(stop) == GTK_WIDGET(window) && gtk_widget_is_sensitive(stop) &&
                      gtk_widget_get_mapped(stop) && gtk_widget_get_can_focus(stop);
  g_object_unref(stop);
  return usable ? stop : nullptr;
}

gboolean give_back(gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  auto* h = static_cast<Handover*>(g_object_get_data(G_OBJECT(window), kHandover));
  if (h) {
    GtkWidget* control = take<GtkWidget>(h->control);
    GtkWidget* moved_to = take<GtkWidget>(h->moved_to);
    GtkWidget* focus = gtk_window_get_focus(window);
    if (control && gtk_widget_is_sensitive(control) && still_shown_in(control, window) &&
        (focus == nullptr || focus == moved_to))
      gtk_widget_grab_focus(control);
    if (control) g_object_unref(control);
    if (moved_to) g_object_unref(moved_to);
    drop_handover(window);
  }
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

void control_state_changed(GtkWidget* control, GtkStateFlags, gpointer data) {
  if (!gtk_widget_is_sensitive(control)) return;
  // After the code that enabled it has run: it may put the focus elsewhere.
  auto* h = static_cast<Handover*>(data);
  if (GObject* window = take<GObject>(h->window)) g_idle_add(give_back, window);
}

// A key the user pressed meanwhile acts where the focus is now: it stays.
// Seen before any handler and any mode that takes the key (key_hook.h).
void key_pressed(GtkWidget* window) {
  if (window && GTK_IS_WINDOW(window) && g_object_get_data(G_OBJECT(window), kHandover))
    drop_handover(GTK_WINDOW(window));
}

void start_handover(GtkWindow* window, GtkWidget* control) {
  auto* h = new Handover;
  g_weak_ref_init(&h->window, window);
  g_weak_ref_init(&h->control, control);
  g_weak_ref_init(&h->moved_to, nullptr);
  h->on_state = g_signal_connect(control, "state-flags-changed", G_CALLBACK(control_state_changed), h);
  g_object_set_data_full(G_OBJECT(window), kHandover, h, end_handover);
  if (GtkWidget* stop = focus_stop_of(window, control)) {
    // A text field keeps its caret: its text is the work's, not replaced.
    if (GTK_IS_ENTRY(stop))
      gtk_entry_grab_focus_without_selecting(GTK_ENTRY(stop));
    else
      gtk_widget_grab_focus(stop);
  } else {
    move_focus_on(window, control);
  }
  if (GtkWidget* now = gtk_window_get_focus(window)) g_weak_ref_set(&h->moved_to, now);
}

struct Lost {
  GWeakRef window;
  GWeakRef control;
};

// Once the handler that disabled the control has returned.
gboolean focus_lost(gpointer data) {
  auto* lost = static_cast<Lost*>(data);
  auto* window = take<GtkWindow>(lost->window);
  auto* control = take<GtkWidget>(lost->control);
  if (window && control && !gtk_window_get_focus(window) && still_shown_in(control, window)) {
    if (gtk_widget_is_sensitive(control))
      gtk_widget_grab_focus(control);  // enabled again already
    else
      start_handover(window, control);
  }
  if (window) g_object_unref(window);
  if (control) g_object_unref(control);
  g_weak_ref_clear(&lost->window);
  g_weak_ref_clear(&lost->control);
  delete lost;
  return G_SOURCE_REMOVE;
}

// Runs before the window's own handler, while the old focus is still known.
gboolean focus_set(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n < 2) return TRUE;
  auto* window = static_cast<GtkWindow*>(g_value_get_object(&values[0]));
  auto* next = static_cast<GtkWidget*>(g_value_get_object(&values[1]));
  if (!window || !GTK_IS_WINDOW(window)) return TRUE;
  GtkWidget* old = gtk_window_get_focus(window);
  // Only a control that is disabled: the program may leave no focus itself.
  if (next || !old || gtk_widget_is_sensitive(old)) return TRUE;
  auto* lost = new Lost;
  g_weak_ref_init(&lost->window, window);
  g_weak_ref_init(&lost->control, old);
  g_idle_add(focus_lost, lost);
  return TRUE;  // stay installed
}

// The widget of `window` that takes the focus.
GtkWidget* focus_widget_of(wxWindow* window) {
  if (auto* dv = dynamic_cast<wxDataViewCtrl*>(window)) return dv->GtkGetTreeView();
  return window->GetConnectWidget();
}

void free_stop(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

}  // namespace

void set_focus_while_disabled(wxWindow* control, wxWindow* next) {
  if (!control || !next) return;
  GtkWidget* from = focus_widget_of(control);
  GtkWidget* to = focus_widget_of(next);
  if (!from || !to) return;
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, to);
  g_object_set_data_full(G_OBJECT(from), kFocusStop, ref, free_stop);
}

void detail::install_focus_keeper() {
  g_type_class_ref(GTK_TYPE_WINDOW);
  if (guint set_focus = g_signal_lookup("set-focus", GTK_TYPE_WINDOW))
    g_signal_add_emission_hook(set_focus, 0, focus_set, nullptr, nullptr);
  detail::watch_every_key(key_pressed);
}

}  // namespace vorlent::platform
