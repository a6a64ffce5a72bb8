#pragma once
// GTK reports a text field's focus to the screen reader twice: at once, and
// again a moment later from the main loop. Orca drops the first report as a
// copy of the second, so a report of the same field in between (its caret,
// its selection) makes Orca take the field for focused without a word, and
// the second report for nothing new. The fixes that change a field as the
// focus comes wait for the second report with this. GTK and GUI thread only.
#include <gtk/gtk.h>

namespace vorlent::platform::detail {

// Calls `done(widget, data)` once GTK's next report of `widget`'s focus (the
// main loop's, after the ones made as the focus came) has gone out, or after
// `limit_ms` should none come. Held on the widget under `key`: another wait
// under the same key, end_focus_report_wait or the widget's going ends it
// without the call. `free_data` frees `data` however the wait ends, after
// the call.
void wait_for_focus_report(GtkWidget* widget, const char* key, guint limit_ms, void (*done)(GtkWidget*, gpointer),
                           gpointer data, GDestroyNotify free_data);
// The data of the wait under `key` on `widget`, or null when none waits.
gpointer focus_report_wait_data(GtkWidget* widget, const char* key);
void end_focus_report_wait(GtkWidget* widget, const char* key);

}  // namespace vorlent::platform::detail
