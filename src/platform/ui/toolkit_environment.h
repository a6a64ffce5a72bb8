#pragma once
// The toolkit's own changes of the process environment, made before it
// starts. glibc's getenv takes no lock, so a change while another thread
// reads the environment (libcurl, the resolver, speech, GLib all do) can make
// that thread read freed memory. wx sets G_FILENAME_ENCODING as it starts and
// GDK unsets DESKTOP_STARTUP_ID as it opens the display, by which time the
// program's workers run; done here first, their own calls change nothing.

namespace vorlent::platform {

// Sets the X11 backend (libvlc 3 draws into X windows only) and the file
// name encoding as wx would, and unsets the launcher's startup id as GDK
// would. Only while the process has one thread.
void prepare_toolkit_environment();

}  // namespace vorlent::platform
