/*
 * Hides an answered dialog, cuts its wx and GTK ties to the parent, and hands it a one-shot timer
 * that destroys it later.
 */
#include "platform/ui/retired_dialog.h"

#include <wx/clntdata.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

namespace vorlent::platform {

namespace {

// Held by the dialog, so that it goes with the dialog however that goes.
class RetirementTimer : public wxTimer, public wxClientData {
 public:
  explicit RetirementTimer(wxDialog* dialog) : dialog_(dialog) {}
  // Destroy only queues a top-level window's deletion, so this timer is not freed inside its own
  // Notify.
  void Notify() override { dialog_->Destroy(); }

 private:
  wxDialog* dialog_;
};

}  // namespace

void retire_dialog(wxDialog* dialog, std::chrono::milliseconds life) {
  if (!dialog) return;
  if (dialog->IsShown()) dialog->Hide();
  if (wxWindow* parent = dialog->GetParent()) parent->RemoveChild(dialog);
  if (auto* widget = static_cast<GtkWidget*>(dialog->GetHandle()); widget && GTK_IS_WINDOW(widget)) {
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), FALSE);
    gtk_window_set_transient_for(GTK_WINDOW(widget), nullptr);
  }
  auto* timer = new RetirementTimer(dialog);
  // The dialog deletes its client object as it dies, so the timer never fires on a dead dialog.
  dialog->SetClientObject(timer);
  timer->StartOnce(static_cast<int>(life.count()));
}

}  // namespace vorlent::platform
