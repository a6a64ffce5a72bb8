// Built into every test program of a ThreadSanitizer build (VORLENT_TSAN).
// The system's toolkit libraries are not instrumented: the locks and atomics
// with which they order their own memory are invisible to the sanitizer, so
// the memory they hand between their threads (glib's main loop and
// allocator, fontconfig's start-up, the accessibility bridge) would read as
// races. What our own code reads and writes stays checked, also where a
// library calls it. TSAN_OPTIONS adds to these.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so\n"
         "called_from_lib:libgio-2.0.so\n"
         "called_from_lib:libgobject-2.0.so\n"
         "called_from_lib:libfontconfig.so\n"
         "called_from_lib:libpango-1.0.so\n"
         "called_from_lib:libpangoft2-1.0.so\n"
         "called_from_lib:libcairo.so\n"
         "called_from_lib:libgdk-3.so\n"
         "called_from_lib:libgtk-3.so\n"
         "called_from_lib:libatk-bridge-2.0.so\n"
         "called_from_lib:libatspi.so\n"
         "called_from_lib:libdbus-1.so\n"
         // Their own locks, taken in their own orders.
         "mutex:libgdk_pixbuf-2.0.so\n"
         "mutex:libpangocairo-1.0.so\n"
         "deadlock:libX11.so\n"
         "deadlock:libGLX.so\n";
}
