#pragma once
// A dialog that has given its answer, put out of sight and destroyed a
// little later. GTK's file chooser, torn down the moment it answers, dies
// while the screen reader still works through the events it sent before:
// Orca, seconds behind on a busy machine, then asks the gone path field for
// its selection, is answered with two random numbers, and builds a set of
// every offset between them (it stops speaking and grows by gigabytes).
// Hidden, the chooser answers those questions; by the time it goes, Orca
// has long moved on to the window below.
//
// The dialog no longer belongs to its parent, so that a parent closed right
// after (an option window ended by Enter) does not take it along; it goes
// with the program all the same, as every window does at exit.
#include <chrono>

class wxDialog;

namespace vorlent::platform {

// Orca was seen ten seconds behind the chooser's last events on a loaded
// machine; a hidden chooser costs little.
inline constexpr std::chrono::milliseconds kRetiredDialogLife{30000};

// GUI thread, once the dialog's modal loop has returned; the caller must not
// use `dialog` afterwards.
void retire_dialog(wxDialog* dialog, std::chrono::milliseconds life = kRetiredDialogLife);

}  // namespace vorlent::platform
