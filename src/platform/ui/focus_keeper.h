#pragma once
// Where the focus goes while a control's work runs. GTK takes the keyboard
// focus from a control that is disabled and gives it to nothing; with the
// accessibility fixes installed (accessibility_fixes.h) it moves on as Tab
// would, past the controls that close or cancel the window, and comes back
// to the control when it is enabled again, unless a key was pressed or the
// program moved the focus meanwhile. A window that knows where the user
// goes on says so here.
class wxWindow;

namespace vorlent::platform {

// When `control` is disabled while it has the focus, the focus goes to
// `next` (after a send, the input), if it can take it then; a text field
// keeps its caret where it was. Both belong to one window, which may set
// this once as it builds them.
void set_focus_while_disabled(wxWindow* control, wxWindow* next);

}  // namespace vorlent::platform
