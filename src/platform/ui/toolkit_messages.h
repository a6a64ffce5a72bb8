#pragma once
// The toolkit's own messages (GLib's log, which GTK, GDK, ATK and the
// accessibility bridge write to) stay out of the user's terminal unless
// asked for (platform/library_messages.h); a fatal one is still written, the
// program ending on it.

namespace vorlent::platform {

// Once, before the toolkit starts.
void keep_toolkit_messages_from_terminal();

}  // namespace vorlent::platform
