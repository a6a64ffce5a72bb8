#pragma once
// The program follows only the Orca on its own display, and a test
// program's cases run beside others (the test suite's, a user's Orca on
// the caller's display): a program that includes this has a display name
// of its own, set before any thread starts. No X server is needed, only a
// name, which no real display has.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vorlent::testing {

[[maybe_unused]] inline const bool own_display = [] {
  ::setenv("DISPLAY", (":vorlent-test-" + std::to_string(::getpid())).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  return true;
}();

}  // namespace vorlent::testing
