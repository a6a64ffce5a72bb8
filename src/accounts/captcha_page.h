#pragma once
// The slider captcha's page: its configuration, the page text and the script
// run in it, the title through which the page hands back its outcome, and the
// small loopback server that serves the page to the web view.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "service/json.h"
#include "service/network_config.h"

namespace vorlent::accounts {

using OrderedJson = nlohmann::ordered_json;

// The provider's type reply: "(" JSON ")" whose status is "success"; its
// `data` (an empty object when absent). None for every other shape.
std::optional<OrderedJson> parse_type_reply(std::string_view body);

// Asks the provider's type service for `gt` over libcurl: 10 s, no service
// headers or cookies, certificates verified. None on any failure.
std::optional<OrderedJson> query_captcha_type(const std::string& gt,
                                              std::shared_ptr<const service::NetworkConfig> config);

// The configuration handed to the provider's script: the type reply's data
// with the fixed members set over it.
OrderedJson captcha_config(const std::optional<OrderedJson>& base, const std::string& gt,
                           const std::string& challenge);

// Where the page loads the provider's script from. A test override may pin
// the static host to a loopback plain-http server (the web view cannot be
// pinned the way libcurl is).
std::string captcha_script_url(const service::NetworkConfig& config);

// The served page: an empty head and the provider's script.
std::string captcha_page_html(const std::string& script_url);

// The script run in the page once it has loaded: builds the captcha from the
// configuration and reports through the document title. Both values go in
// as JSON, never as pasted text.
std::string captcha_setup_script(const std::string& challenge, const OrderedJson& config);

inline constexpr std::string_view kSuccessTitle = "GEETEST_SUCCESS:";
inline constexpr std::string_view kErrorTitle = "GEETEST_ERROR:";

struct CaptchaTitle {
  enum class Kind { Other, Success, Error };
  Kind kind = Kind::Other;
  // Success: validate, seccode, challenge (the input one when the provider
  // gave none) and token.
  service::Json answer;
  std::string error;
};
// Reads a page title. A success title whose rest is not a JSON object counts
// as Other: it changes nothing.
CaptchaTitle read_captcha_title(std::string_view title, const std::string& input_challenge,
                                const std::string& token);

// One request head as the page server reads it (up to the blank line).
struct PageRequest {
  std::string method;
  std::string target;
  std::string host;  // the one Host header; empty when there is none
};
// None for a head that is not an HTTP/1 request line and headers, or that
// names its Host more than once.
std::optional<PageRequest> parse_page_request(std::string_view head);
// Only "127.0.0.1:<port>" and "localhost:<port>" name the page server: a
// page of another site that reaches the port through its own name is not
// answered.
bool is_page_host(std::string_view host, int port);

// The page server: HTTP on 127.0.0.1 only, the same page for every GET to its
// own Host, nothing logged. One thread serves every connection at once; each
// has a short time for its request and gets one answer. Stopped by stop() or
// its destructor, which wait for it.
class CaptchaPageServer {
 public:
  static constexpr int kFirstPort = 19198;
  static constexpr int kPortCount = 100;
  // Connections open at once; a new one beyond them ends the oldest.
  static constexpr std::size_t kMaxConnections = 16;
  static constexpr std::size_t kMaxRequestBytes = 8192;
  static constexpr int kRequestMillis = 2000;

  explicit CaptchaPageServer(std::string page);
  ~CaptchaPageServer();
  CaptchaPageServer(const CaptchaPageServer&) = delete;
  CaptchaPageServer& operator=(const CaptchaPageServer&) = delete;

  // Binds the first free port of the range and starts serving; false when
  // none is free.
  bool start(int first_port = kFirstPort, int count = kPortCount);
  void stop();
  int port() const { return port_; }
  bool running() const { return thread_.joinable(); }
  // Pages served so far.
  int pages_served() const { return served_.load(); }
  // Connections open now.
  std::size_t open_connections() const;

  struct Impl;

 private:
  std::string page_;
  std::shared_ptr<Impl> impl_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> served_{0};
};

}  // namespace vorlent::accounts
