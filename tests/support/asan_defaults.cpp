// Built into the sanitizer copies of the gui test programs (vorlent_asan_copy).
// Their libraries are not instrumented, so a library reading memory that was
// freed reads the old bytes and goes on. Freed memory is filled instead: a
// pointer read from a freed object then points nowhere, and the read of it
// stops the test with ASan's report of where. ASAN_OPTIONS adds to these.
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=1048576";
}
