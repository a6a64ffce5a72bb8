#pragma once
// Lets an AT-SPI client (a Python script) read this process's windows while
// the event loop runs. The script gets this process's id as its argument,
// asks for actions with "@@ <action>" lines on its output and waits for "ok"
// (or "unknown") on its input; every other line it prints is passed on.
// Run inside a D-Bus session with the accessibility bus.
#include <functional>
#include <map>
#include <string>

namespace vorlent::testing {

// An action runs on the GUI thread. One that blocks (a modal box) calls
// `started` first, so the script goes on while it waits.
using ScriptAction = std::function<void(const std::function<void()>& started)>;

// Runs `script` with python3 until it ends; its exit code (1 when it did not
// end normally).
int run_atspi_script(const std::string& script, const std::map<std::string, ScriptAction>& actions);

}  // namespace vorlent::testing
