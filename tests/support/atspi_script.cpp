#include "support/atspi_script.h"

#include <wx/app.h>
#include <wx/dialog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/child_process.h"
#include "support/gui_keys.h"

namespace vorlent::testing {

namespace {

// Runs `f` on the GUI thread and waits until it has started or finished.
void run_on_gui(const ScriptAction& f) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  wxTheApp->CallAfter([f, flag] {
    f([flag] { *flag = true; });
    *flag = true;
  });
  while (!*flag) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int run_atspi_script(const std::string& script, const std::map<std::string, ScriptAction>& actions) {
  int to_script[2], from_script[2];
  if (pipe(to_script) != 0 || pipe(from_script) != 0) return 1;
  pid_t self = getpid();
  pid_t child = fork();
  if (child == 0) {
    // The script ends with this process: it would hold ctest's output.
    if (!end_with_parent(self, SIGKILL)) _exit(127);
    dup2(to_script[0], 0);
    dup2(from_script[1], 1);
    close(to_script[1]);
    close(from_script[0]);
    std::string pid = std::to_string(self);
    execl("/usr/bin/python3", "python3", "-u", script.c_str(), pid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_script[0]);
  close(from_script[1]);

  int code = 1;
  std::atomic<bool> done{false};
  std::thread checker([&] {
    FILE* in = fdopen(from_script[0], "r");
    FILE* out = fdopen(to_script[1], "w");
    char line[4096];
    while (in && std::fgets(line, sizeof line, in)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      if (l.rfind("@@ ", 0) != 0) {
        std::printf("%s\n", l.c_str());
        std::fflush(stdout);
        continue;
      }
      auto it = actions.find(l.substr(3));
      if (it != actions.end()) run_on_gui(it->second);
      std::fputs(it != actions.end() ? "ok\n" : "unknown\n", out);
      std::fflush(out);
    }
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    int status = 0;
    waitpid(child, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    done = true;
    // A script that stopped while a modal dialog of an action runs would
    // leave the loop waiting below that dialog's own.
    wxTheApp->CallAfter([] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
    });
  });
  pump_until([&] { return done.load(); }, 100000);
  checker.join();
  return code;
}

}  // namespace vorlent::testing
