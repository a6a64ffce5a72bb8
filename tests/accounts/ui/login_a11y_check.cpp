// Opens each login dialog on request and lets an AT-SPI client (the script
// named on the command line) read it: controls named, focus where it starts.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>

#include <functional>
#include <map>
#include <string>

#include "accounts/cookie_manager.h"
#include "accounts/ui/account_manager_dialog.h"
#include "accounts/ui/login_dialog_support.h"
#include "accounts/ui/password_login_dialog.h"
#include "accounts/ui/qr_login_dialog.h"
#include "accounts/ui/risk_verify_dialog.h"
#include "accounts/ui/sms_login_dialog.h"
#include "app/startup.h"
#include "login_test_support.h"
#include "platform/tolk_reader.h"
#include "support/atspi_script.h"
#include "support/check_program.h"
#include "support/temp_home.h"

using namespace vorlent;
using namespace vorlent::testing;

// Shows login dialogs under names that an outside AT-SPI script asks for, and returns that
// script's result as the exit code. The fake service, one saved account and the answering dialogs
// are set up first; run_atspi_script() then gets `actions`, whose entries share the open dialog,
// its send button and the countdown through captured references. The script has to open "sms" or
// "risk" before "countdown", and use "close" before the next dialog. Exit code 2 means the script
// argument is missing or the toolkit did not start.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vorlent::testing::CheckToolkit toolkit(argv);
  if (!toolkit.started) return 2;
  std::string script = argv[1];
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
    wxButton* send_button = nullptr;
    // The dialogs' own countdown, on their send button; it only steps when
    // asked (the timer's step is far off).
    accounts::ResendCountdown countdown;
    // The window must be on screen before it can take the keyboard focus, so events are pumped
    // between the two steps, and again for the focus to settle.
    auto show = [&](wxDialog* d) {
      open_dialog = d;
      d->Show();
      pump(200);
      give_keyboard_focus(d);
      pump(100);
    };
    const std::map<std::string, ScriptAction> actions = {
        {"qr", [&](const auto&) { show(new accounts::QRLoginDialog(nullptr, client, env)); }},
        {"password", [&](const auto&) { show(new accounts::PasswordLoginDialog(nullptr, client, env)); }},
        {"sms", [&](const auto&) {
           auto* d = new accounts::SMSLoginDialog(nullptr, client, env);
           send_button = d->send_button();
           show(d);
         }},
        {"risk", [&](const auto&) {
           auto* d = new accounts::RiskVerifyDialog(nullptr, client, "tmp",
                                                    "https://passport.bilibili.com/risk?tmp_token=tmp", env);
           send_button = d->send_button();
           show(d);
         }},
        {"countdown", [&](const auto&) {
           // 3600 * 1000 ms is one hour, so during a script the count moves by these calls alone.
           countdown.attach(send_button, 3600 * 1000);
           countdown.restart();  // shows the first count and counts one down
           countdown.step();
         }},
        {"manager", [&](const auto&) {
           accounts::AccountManagerHooks hooks;
           hooks.env = env;
           show(new accounts::AccountManagerDialog(nullptr, &cookies, client, hooks));
         }},
        {"close", [&](const auto&) {
           // The countdown writes to the dialog's button, so it stops before that button is
           // destroyed. Clearing open_dialog keeps the cleanup after the script from destroying
           // the dialog a second time.
           countdown.stop();
           send_button = nullptr;
           if (open_dialog) open_dialog->Destroy();
           open_dialog = nullptr;
           pump(100);
         }},
    };

    code = run_atspi_script(script, actions);
    // A script that ends without "close" leaves its dialog open. It goes here, while the client
    // and cookies it was given still exist.
    if (open_dialog) open_dialog->Destroy();
    pump(100);
  }
  return code;
}
