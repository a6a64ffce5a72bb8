#pragma once
// Work the process lets finish before it ends, such as the save that a
// closing window begins: each piece runs on a thread of its own, so that
// nothing waits for it where it began, and the end of the process waits for
// the pieces still running, each no longer than its bound.
#include <chrono>
#include <functional>
#include <string>

namespace vorlent {

// Runs `work` on a thread of its own; `what` names it in the log when it
// fails or is cut by the end of the process. Any thread.
void run_before_exit(std::string what, std::function<void()> work, std::chrono::milliseconds bound);

// Waits until every piece begun so far has finished, or until the last of
// their bounds has passed; false when one was still running then. Called as
// the process ends.
bool wait_for_work_before_exit();

}  // namespace vorlent
