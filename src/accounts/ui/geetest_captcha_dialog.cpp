/*
 * Shows the slider captcha in a web view and hands its answer to a callback. The constructor
 * starts a type query on a worker; its result sets up a loopback page server, and the web view
 * loads the page from there. Each load runs a setup script, and the page reports back through its
 * title: success starts a timer that delivers the answer, an error starts one that reloads.
 * completed_, called_back_ and closing_ keep late timers, titles and scripts from acting a second
 * time.
 */
#include "accounts/ui/geetest_captcha_dialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/web_pane.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::accounts {

using ui::u8;

// Without a config the network settings come from the environment. When no web view can be made,
// the dialog still opens, shows the reason and starts no query or server.
GeetestCaptchaDialog::GeetestCaptchaDialog(wxWindow* parent, std::string gt, std::string challenge,
                                           std::string token, CaptchaAnswerFn on_success,
                                           std::shared_ptr<const service::NetworkConfig> config)
    : wxDialog(parent, wxID_ANY, u8("请完成验证"), wxDefaultPosition, wxSize(400, 500),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      gt_(std::move(gt)),
      challenge_(std::move(challenge)),
      token_(std::move(token)),
      on_success_(std::move(on_success)),
      net_(config ? std::move(config) : service::NetworkConfig::from_environment()),
      done_timer_(this, wxWindow::NewControlId()),
      reload_timer_(this, wxWindow::NewControlId()) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* hint = new wxStaticText(this, wxID_ANY, u8("请完成滑块验证"));
  sizer->Add(hint, 0, wxALIGN_CENTER | wxALL, 8);
  error_text_ = new wxStaticText(this, wxID_ANY, wxString());
  error_text_->Hide();
  sizer->Add(error_text_, 0, wxEXPAND | wxALL, 8);
  // The handlers are moved into the pane as it is made, so they have to be filled in before that
  // call.
  platform::WebPaneEvents events;
  events.loaded = [this](const wxString& url) { on_page_loaded(url); };
  events.title_changed = [this](const wxString& title) { on_title_changed(title); };
  wxString why;
  web_ = platform::make_web_pane(this, std::move(events), why);
  if (web_) {
    platform::set_accessible_name(web_->window(), u8("滑块验证"));
    sizer->Add(web_->window(), 1, wxEXPAND);
  } else {
    error_text_->SetLabel(u8("WebView加载失败: ") + why + u8("\n请使用扫码登录"));
    error_text_->Show();
  }
  SetSizer(sizer);
  CentreOnScreen();

  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close_dialog(); });
  // This event arrives before the focused control sees the key. Keys other than Escape must be
  // skipped, or typing would never reach the page.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE)
      on_close_dialog();
    else
      e.Skip();
  });
  // Runs kDelayMs after a success. called_back_ is set before the callback, so a close that the
  // callback sets off finds the outcome already given and does not end the dialog twice.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (called_back_) return;
    called_back_ = true;
    stop_server();
    if (on_success_) on_success_(answer_);
    if (IsModal())
      EndModal(wxID_OK);
    else
      Destroy();
  }, done_timer_.GetId());
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { _refresh_captcha(); }, reload_timer_.GetId());

  if (web_) _load_geetest_html();
}

GeetestCaptchaDialog::~GeetestCaptchaDialog() {
  done_timer_.Stop();
  reload_timer_.Stop();
  stop_server();
}

// Returns true even when the deletion is only noted; run_page_script carries it out once the last
// script has returned.
bool GeetestCaptchaDialog::Destroy() {
  closing_ = true;
  // The web view runs a script in a nested loop, whose idle time deletes the
  // windows waiting for it: this one, and the view, under the running script.
  if (scripts_running_ > 0) {
    destroy_after_script_ = true;
    return true;
  }
  return wxDialog::Destroy();
}

// Scripts can nest, as the loop inside one may handle an event that starts another. With two
// running, the inner return takes the count from 2 to 1 and deletes nothing; the outer one reaches
// 0 and does the postponed deletion.
void GeetestCaptchaDialog::run_page_script(const wxString& script) {
  if (closing_ || !web_) return;  // a window on its way out sets nothing up
  ++scripts_running_;
  web_->run_script(script);
  if (--scripts_running_ == 0 && destroy_after_script_) wxDialog::Destroy();
}

wxString GeetestCaptchaDialog::page_title() const {
  return web_ ? web_->current_title() : wxString();
}

void GeetestCaptchaDialog::show_nested(wxWindow* parent, const std::string& gt,
                                       const std::string& challenge, const std::string& token,
                                       CaptchaAnswerFn on_success,
                                       std::shared_ptr<const service::NetworkConfig> config) {
  // On the heap, because Destroy may have to wait for a running script, which a local object could
  // not do.
  auto* dialog = new GeetestCaptchaDialog(parent, gt, challenge, token, std::move(on_success),
                                          std::move(config));
  dialog->ShowModal();
  dialog->Destroy();
}

std::string GeetestCaptchaDialog::shown_error() const {
  return error_text_->IsShown() ? ui::to_utf8(error_text_->GetLabel()) : std::string();
}

void GeetestCaptchaDialog::_load_geetest_html() {
  // The type query waits on the network, so it runs on a worker; the page
  // is served once its answer (or its failure) is in.
  auto net = net_;
  std::string gt = gt_;
  ui::run_in_background(
      this, [gt, net] { return query_captcha_type(gt, net); },
      [this](std::optional<OrderedJson> base) {
        // Set before the page is served, since on_page_loaded builds its setup script from it. An
        // empty `base` still gives a config.
        config_ = captcha_config(base, gt_, challenge_);
        server_ = std::make_unique<CaptchaPageServer>(_generate_geetest_html());
        if (!server_->start(first_port)) {
          // Dropping the server makes port() return 0 and showing_own_page() false again.
          server_.reset();
          web_->window()->Hide();
          error_text_->SetLabel(u8("WebView加载失败: ") + u8("本地端口均被占用") +
                                u8("\n请使用扫码登录"));
          error_text_->Show();
          Layout();
          return;
        }
        // The port is known only after a successful start, as it need not be first_port.
        web_->load_url("http://127.0.0.1:" + std::to_string(server_->port()) + "/");
      },
      [](const ui::WorkError& e) { log_warning("captcha page setup failed: " + e.message); });
}

std::string GeetestCaptchaDialog::_generate_geetest_html() {
  // Fills in a config without a type answer when this is called before the query has returned.
  if (config_.is_null()) config_ = captcha_config(std::nullopt, gt_, challenge_);
  return captcha_page_html(captcha_script_url(*net_));
}

// Tests that the current address starts with our own. The closing slash matters: without it, port
// 808 would also match 8080.
bool GeetestCaptchaDialog::showing_own_page() const {
  if (!web_ || !server_) return false;
  const std::string own = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
  return ui::to_utf8(web_->current_url()).rfind(own, 0) == 0;
}

// Runs after reloads too, so a refreshed page is set up again with the same challenge and config.
void GeetestCaptchaDialog::on_page_loaded(const wxString& url) {
  if (ui::to_utf8(url).rfind("http://127.0.0.1:", 0) != 0 || !showing_own_page()) return;
  run_page_script(u8(captcha_setup_script(challenge_, config_)));
}

void GeetestCaptchaDialog::on_title_changed(const wxString& title) {
  // Only our own page may hand over an outcome.
  if (!showing_own_page()) return;
  CaptchaTitle t = read_captcha_title(ui::to_utf8(title), challenge_, token_);
  if (t.kind == CaptchaTitle::Kind::Success) {
    if (completed_) return;
    answer_ = std::move(t.answer);
    completed_ = true;
    log_info("captcha solved");
    done_timer_.StartOnce(kDelayMs);
  } else if (t.kind == CaptchaTitle::Kind::Error) {
    // Errors after a success are ignored, and the sixth error no longer reloads. StartOnce
    // restarts a waiting timer, so two errors within 500 ms use two of the five counts for one
    // reload.
    if (completed_ || reload_count_ >= kMaxReloads) return;
    ++reload_count_;
    reload_timer_.StartOnce(kDelayMs);
  }
}

void GeetestCaptchaDialog::_refresh_captcha() {
  // A success may arrive while the reload is waiting; the solved page is then left alone.
  if (completed_) return;
  run_page_script("window.location.reload();");
}

// The timers stop first, so closing within the 500 ms after a success also ends as a cancel,
// without the callback.
void GeetestCaptchaDialog::on_close_dialog() {
  done_timer_.Stop();
  reload_timer_.Stop();
  stop_server();
  closing_ = true;
  if (called_back_) return;
  called_back_ = true;  // closing unsolved calls nothing
  if (IsModal())
    EndModal(wxID_CANCEL);
  else
    Destroy();
}

void GeetestCaptchaDialog::stop_server() {
  if (server_) server_->stop();
}

}  // namespace vorlent::accounts
