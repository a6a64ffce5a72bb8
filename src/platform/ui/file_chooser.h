#pragma once
// The system's file and folder choosers, read by their title when they open.
// GTK gives the chooser's window the file-chooser role, which Orca does not
// name as it enters the window: when the chooser's file list takes the focus
// before the window's activation is heard (it does as the folder loads),
// the user hears "文件. table" and never the title. The window is a dialog
// and is given that role; the chooser inside keeps its own.
namespace vorlent::platform {

// Call before a chooser opens; calling it again does nothing.
void read_choosers_by_title();

}  // namespace vorlent::platform
