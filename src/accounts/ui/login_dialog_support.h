#pragma once
// What the login dialogs share: the message-box seam, the way a captcha is
// opened over a running modal dialog, and the dialogs' own small habits
// (spoken status lines, ending with a result whether shown modally or not).
#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "service/json.h"
#include "service/network_config.h"
#include "ui/announcer.h"
#include "ui/background.h"
#include "ui/dialogs.h"

class wxButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

namespace vorlent::accounts {

// The captcha answer (validate, seccode, challenge, token).
using CaptchaAnswerFn = std::function<void(const service::Json& answer)>;
// Shows the captcha over `parent` and calls `on_answer` once it was solved;
// closing it unsolved calls nothing.
using CaptchaOpener = std::function<void(wxWindow* parent, const std::string& gt,
                                         const std::string& challenge, const std::string& token,
                                         CaptchaAnswerFn on_answer)>;

struct LoginDialogEnv {
  std::shared_ptr<ui::Dialogs> dialogs = ui::make_system_dialogs();
  // Defaults to the captcha window as a nested modal dialog.
  CaptchaOpener open_captcha;
  // The resend countdown's step (1000 ms; tests shorten it).
  int countdown_step_ms = 1000;
};

// Runs a login call on a worker. `then` and `on_error` run on the dialog while
// it lives; a result that finds the dialog gone (the user cancelled while the
// call ran) is dropped. The client may then hold the new login's cookies,
// but the caller was told cancel and runs no post-login sequence.
template <class Work, class Then, class OnError>
void run_login_call(wxWindow* dialog, Work work, Then then, OnError on_error) {
  ui::run_in_background(dialog, std::move(work), std::move(then), std::move(on_error));
}

// The captcha window as a nested modal dialog: GTK gives no input to another
// top-level window while a modal dialog runs.
CaptchaOpener nested_modal_captcha(std::shared_ptr<const service::NetworkConfig> config);

// Ends the dialog with `code`: EndModal when it runs modally, otherwise the
// code is kept and the dialog hidden (tests show dialogs without a modal loop).
void finish_dialog(wxDialog* dialog, int code);

// Sets a status label to `said` (with `detail` in it) and speaks it without
// interrupting, when it changed and its kind allows.
void show_status(wxStaticText* label, const ui::StatusText& said, const std::string& detail = {});

// A grey status label, centred.
wxStaticText* make_status_label(wxWindow* parent);

// The send button's resend countdown: once a code was sent the button shows
// the seconds left and stays disabled until they have run out.
class ResendCountdown : private wxTimer {
 public:
  ResendCountdown() = default;
  ~ResendCountdown() override { Stop(); }
  void attach(wxButton* send_button, int step_ms);
  // From kResendSeconds, whatever was left of an earlier count.
  void restart();
  // Shows the seconds left and counts one down; at 0 the button is enabled.
  void step();
  void stop() { Stop(); }
  int seconds_left() const { return seconds_left_; }

 private:
  void Notify() override { step(); }

  wxButton* button_ = nullptr;
  int step_ms_ = 1000;
  int seconds_left_ = 0;
};

// The controls of a code step, below whatever names the phone.
struct CodeStep {
  wxButton* send = nullptr;
  wxTextCtrl* code = nullptr;  // "验证码：", six digits
  wxStaticText* status = nullptr;
  wxButton* action = nullptr;  // disabled until a code was sent
};

// Adds, centred to `sizer`, the send button, the code row, the status line
// and the action and cancel buttons, each named for screen readers. The send
// button runs `send` and counts down through `countdown`; the action button
// and Enter in the code field run `act`.
CodeStep add_code_step(wxWindow* parent, wxSizer* sizer, const wxString& action_label,
                       std::function<void()> send, std::function<void()> act,
                       ResendCountdown& countdown, int countdown_step_ms);

}  // namespace vorlent::accounts
