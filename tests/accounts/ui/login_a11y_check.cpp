// Opens each login dialog on request and lets an AT-SPI client (the script
// named on the command line) read it: controls named, focus where it starts.
// The script asks with "@@ <action>" lines and waits for "ok".
// Run inside a D-Bus session with the accessibility bus.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/init.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "accounts/cookie_manager.h"
#include "accounts/ui/account_manager_dialog.h"
#include "accounts/ui/password_login_dialog.h"
#include "accounts/ui/qr_login_dialog.h"
#include "accounts/ui/risk_verify_dialog.h"
#include "accounts/ui/sms_login_dialog.h"
#include "app/startup.h"
#include "login_test_support.h"
#include "platform/tolk_reader.h"
#include "support/temp_home.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

void run_on_gui(const std::function<void()>& f) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  wxTheApp->CallAfter([f, flag] {
    f();
    *flag = true;
  });
  while (!*flag) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// No window manager under Xvfb: tell GTK the dialog has the keyboard.
void give_focus(wxWindow* top) {
  GtkWidget* widget = static_cast<GtkWidget*>(top->GetHandle());
  GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
  ev->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  ev->focus_change.send_event = TRUE;
  ev->focus_change.in = TRUE;
  gtk_main_do_event(ev);
  gdk_event_free(ev);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  TempHome home;
  platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
  app::prepare_toolkit_language();
  wxApp::SetInstance(new wxApp());
  std::string script = argv[1];
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv) || !wxTheApp->CallOnInit()) return 2;
  app::load_toolkit_translations();
  int code = 1;
  {
    FakeService fake;
    FakeRuntime rt;
    AccountDirectory directory;
    directory.serve(fake);
    fake.on("GET", kPassport, "/x/passport-login/web/qrcode/generate",
            Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/generate.json"));
    fake.on("GET", kPassport, "/x/passport-login/web/qrcode/poll",
            Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.86101.json"));
    fake.on("GET", kPassport, "/x/safecenter/user/info",
            Reply::envelope(0, {{"account_info", {{"hide_tel", "138*****678"}}}}));
    auto client = test_client(fake, rt);
    accounts::CookieManager cookies;
    cookies.save_cookies_with_userinfo({{"SESSDATA", "x"}}, "100", "甲");
    accounts::LoginDialogEnv env;
    env.dialogs = std::make_shared<AnsweringDialogs>();
    wxDialog* open_dialog = nullptr;
    auto show = [&](wxDialog* d) {
      open_dialog = d;
      d->Show();
      pump(200);
      give_focus(d);
      pump(100);
    };
    const std::map<std::string, std::function<void()>> actions = {
        {"qr", [&] { show(new accounts::QRLoginDialog(nullptr, client, env)); }},
        {"password", [&] { show(new accounts::PasswordLoginDialog(nullptr, client, env)); }},
        {"sms", [&] { show(new accounts::SMSLoginDialog(nullptr, client, env)); }},
        {"risk", [&] {
           show(new accounts::RiskVerifyDialog(nullptr, client, "tmp",
                                               "https://passport.bilibili.com/risk?tmp_token=tmp", env));
         }},
        {"manager", [&] {
           accounts::AccountManagerHooks hooks;
           hooks.env = env;
           show(new accounts::AccountManagerDialog(nullptr, &cookies, client, hooks));
         }},
        {"close", [&] {
           if (open_dialog) open_dialog->Destroy();
           open_dialog = nullptr;
           pump(100);
         }},
    };

    int to_script[2], from_script[2];
    if (pipe(to_script) != 0 || pipe(from_script) != 0) return 1;
    pid_t self = getpid();
    pid_t child = fork();
    if (child == 0) {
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
    });
    pump_until([&] { return done.load(); }, 100000);
    checker.join();
    if (open_dialog) open_dialog->Destroy();
    pump(100);
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return code;
}
