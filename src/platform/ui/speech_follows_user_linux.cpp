// The program's speech follows the user as the screen reader's own does
// (platform/speech.h): a key pressed in any of the program's windows, its
// menus and boxes included, cuts what the program is saying and drops what
// waits; while a window is in front the other windows' statuses wait for
// their own, a message box says its window's result (what the window had
// waiting as its state is stale), and a window that goes takes its texts
// with it.
#include <gtk/gtk.h>

#include "platform/speech.h"
#include "platform/ui/accessibility_fixes.h"
#include "platform/ui/key_hook.h"
#include "platform/ui/map_hook.h"

namespace vorlent::platform::detail {

namespace {

SpeechSource source_of(GtkWidget* window) { return reinterpret_cast<SpeechSource>(window); }

// Before any window's handlers and any mode that takes the key: a key a
// handler answers with speech is cut first, and what the handler says goes
// after it.
void on_key(GtkWidget*) { speech_key_pressed(); }

void on_active(GObject* window, GParamSpec*, gpointer) {
  if (gtk_window_is_active(GTK_WINDOW(window))) speech_window_changed(source_of(GTK_WIDGET(window)));
}

void on_unmap(GtkWidget* window, gpointer) { speech_window_closed(source_of(window)); }

// Every window of the program, its message boxes and choosers too; menus and
// drop-downs are no window of their own for this.
void follow_window(GtkWidget* widget) {
  if (!GTK_IS_WINDOW(widget) || gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_TOPLEVEL) return;
  GObject* object = G_OBJECT(widget);
  if (!g_object_get_data(object, "vorlent-speech-followed")) {
    g_object_set_data(object, "vorlent-speech-followed", GINT_TO_POINTER(1));
    g_signal_connect(object, "notify::is-active", G_CALLBACK(on_active), nullptr);
    g_signal_connect(object, "unmap", G_CALLBACK(on_unmap), nullptr);
  }
  if (GTK_IS_MESSAGE_DIALOG(widget))
    if (GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(widget)))
      speech_result_elsewhere(source_of(GTK_WIDGET(owner)));
  if (gtk_window_is_active(GTK_WINDOW(widget))) speech_window_changed(source_of(widget));
}

}  // namespace

void install_speech_follows_user() {
  watch_every_key(on_key);
  on_every_map(follow_window);
}

}  // namespace vorlent::platform::detail
