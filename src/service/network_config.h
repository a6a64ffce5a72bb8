#pragma once
// The one table of the service's hosts and app key pairs, and the override
// file that pins hosts to loopback for tests and for runs against a fake
// service. A pinned host keeps its real name in URLs, Host headers and
// cookies; only the connection goes elsewhere.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::service {

enum class Host {
  Api,            // main API host
  Passport,       // passport host
  LiveApi,        // live API host
  MessageApi,     // messaging API host
  Creator,        // creator host
  Comment,        // comment host (danmaku XML)
  AppApi,         // app API host
  MainSite,       // the main site
  LiveSite,       // the live site
  DynamicsSite,   // the dynamics site
  SpaceSite,      // the space site
  MessageSite,    // the message site
  CaptchaApi,     // captcha provider's API
  CaptchaStatic,  // captcha provider's static files
  ShortLink,      // b23.tv
  ShortLinkAlt,   // bili2233.cn
};

// "https://api.bilibili.com" and so on, without a trailing slash.
std::string host_url(Host host);
// "api.bilibili.com" and so on.
std::string host_name(Host host);
// Every host name of the table, and the other service hosts a reply may point
// at (upload lines, image hosts); what a test override pins.
std::vector<std::string> known_host_names();
// host_url(host) + path; path starts with "/".
std::string url_of(Host host, std::string_view path);

// The service's cookie domain (".bilibili.com") and registrable domain.
inline constexpr std::string_view kCookieDomain = ".bilibili.com";
inline constexpr std::string_view kRegistrableDomain = "bilibili.com";

struct AppKeyPair {
  std::string key;
  std::string secret;
};

// Where the program reaches the network. Read from the file named by
// VORLENT_SERVICE_OVERRIDE when set; real defaults otherwise.
struct NetworkConfig {
  // host name -> "127.0.0.1:port"; the pinned connection speaks TLS unless
  // the host is also in plain_http.
  std::map<std::string, std::string> pins;
  std::map<std::string, bool> plain_http;
  // CA bundle that replaces the system one (a test CA); verification stays on.
  std::string ca_file;
  // "android", "android_hd", "tv"
  std::map<std::string, AppKeyPair> app_keys;
  // Settings of the program's own servers; empty means not configured.
  std::string update_server;
  std::string sync_server;
  // Start-up network check: a DNS resolver's TCP port, then a public page.
  std::string network_check_dns = "223.5.5.5:53";
  std::string network_check_url = "https://www.baidu.com";
  // Loopback port of the single-instance guard.
  int single_instance_port = 51234;

  bool is_pinned(std::string_view host) const;
  const AppKeyPair& app_key(std::string_view platform) const;

  // Parses the override file; a file that cannot be read or parsed yields
  // the defaults and a warning line.
  static std::shared_ptr<const NetworkConfig> from_environment();
  static std::shared_ptr<const NetworkConfig> defaults();
  static std::shared_ptr<const NetworkConfig> from_json_text(std::string_view text);
};

// "127.0.0.1:8443", "[::1]:53", "localhost:80": what an override may point at.
bool is_loopback_target(std::string_view target);

inline constexpr const char* kOverrideEnv = "VORLENT_SERVICE_OVERRIDE";

}  // namespace vorlent::service
