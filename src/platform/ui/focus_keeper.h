#pragma once
// GTK takes the keyboard focus from a control that is disabled and gives it
// to nothing: a reader hears nothing and no key works until Tab. From now on
// the focus of a control disabled while it has it (a button whose work
// runs) moves on to the next control of its window that takes the focus, as
// Tab would, and goes back to the control when it is enabled again, unless
// the user pressed a key or the program moved the focus meanwhile.
// set_accessible_name starts it too.
namespace vorlent::platform {

void keep_focus_of_disabled_controls();

}  // namespace vorlent::platform
