#include "platform/ui/toolkit_messages.h"

#include <glib.h>

#include "platform/library_messages.h"

namespace vorlent::platform {

namespace {

GLogWriterOutput write_fatal_only(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) return g_log_writer_default(level, fields, count, nullptr);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void keep_toolkit_messages_from_terminal() {
  // GLib allows one writer per process; the default one writes everything.
  if (library_messages_asked()) return;
  g_log_set_writer_func(&write_fatal_only, nullptr, nullptr);
}

}  // namespace vorlent::platform
