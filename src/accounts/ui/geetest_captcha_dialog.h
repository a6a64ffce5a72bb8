#pragma once
// The slider captcha in a web view. It is a dialog shown modally over the
// login dialog that needs it: GTK gives a second top-level window no input
// while a modal dialog runs. The page comes from a loopback server of its own
// and hands the outcome back through its title.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "accounts/captcha_page.h"
#include "accounts/ui/login_dialog_support.h"
#include "service/network_config.h"

class wxStaticText;

namespace vorlent::platform {
class WebPane;
}

namespace vorlent::accounts {

class GeetestCaptchaDialog : public wxDialog {
 public:
  GeetestCaptchaDialog(wxWindow* parent, std::string gt, std::string challenge, std::string token,
                       CaptchaAnswerFn on_success,
                       std::shared_ptr<const service::NetworkConfig> config = nullptr);
  ~GeetestCaptchaDialog() override;
  // While a script of the page runs, deleting the window waits for it.
  bool Destroy() override;

  // Shows one modally over `parent` and destroys it when it ends.
  static void show_nested(wxWindow* parent, const std::string& gt, const std::string& challenge,
                          const std::string& token, CaptchaAnswerFn on_success,
                          std::shared_ptr<const service::NetworkConfig> config = nullptr);

  void _load_geetest_html();
  std::string _generate_geetest_html();
  void _refresh_captcha();
  void on_page_loaded(const wxString& url);
  void on_title_changed(const wxString& title);
  void on_close_dialog();

  // For tests.
  int port() const { return server_ ? server_->port() : 0; }
  bool serving() const { return server_ && server_->running(); }
  int pages_served() const { return server_ ? server_->pages_served() : 0; }
  int reload_count() const { return reload_count_; }
  bool completed() const { return completed_; }
  const OrderedJson& config() const { return config_; }
  std::string shown_error() const;
  // The page's title as the web view has it; empty without one.
  wxString page_title() const;
  // Where the page server's range starts; tests running side by side move
  // it to a port the system gave them. Read when the page is served.
  int first_port = CaptchaPageServer::kFirstPort;
  static constexpr int kDelayMs = 500;
  static constexpr int kMaxReloads = 5;

 private:
  bool showing_own_page() const;
  void run_page_script(const wxString& script);
  void stop_server();

  std::string gt_, challenge_, token_;
  CaptchaAnswerFn on_success_;
  std::shared_ptr<const service::NetworkConfig> net_;
  OrderedJson config_;
  std::unique_ptr<CaptchaPageServer> server_;
  // Made by the web engine module, which is loaded with the first one.
  std::unique_ptr<platform::WebPane> web_;
  wxStaticText* error_text_ = nullptr;
  wxTimer done_timer_;
  wxTimer reload_timer_;
  service::Json answer_;
  bool completed_ = false;
  bool called_back_ = false;
  bool closing_ = false;
  bool destroy_after_script_ = false;
  int scripts_running_ = 0;
  int reload_count_ = 0;
};

}  // namespace vorlent::accounts
