/*
 * Turns the service's host ids into names and URLs, and builds the configuration that says where
 * connections really go. Control normally enters at from_environment, which reads the file named
 * by the environment variable and passes its text to from_json_text; with no usable file the
 * result is defaults(). Both builders start from the built-in app key pairs, so app_key has an
 * entry to fall back on. Pins pass through is_loopback_target before they are stored. The finished
 * object is handed out as a shared pointer to const, so holders share it read-only.
 */
#include "service/network_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/log.h"
#include "service/json.h"

// Set by the build (VORLENT_UPDATE_SERVER); empty means no update check.
#ifndef VORLENT_UPDATE_SERVER
#define VORLENT_UPDATE_SERVER ""
#endif

namespace vorlent::service {

namespace {
struct HostRow {
  Host host;
  const char* name;
};

constexpr HostRow kHosts[] = {
    {Host::Api, "api.bilibili.com"},
    {Host::Passport, "passport.bilibili.com"},
    {Host::LiveApi, "api.live.bilibili.com"},
    {Host::MessageApi, "api.vc.bilibili.com"},
    {Host::Creator, "member.bilibili.com"},
    {Host::Comment, "comment.bilibili.com"},
    {Host::AppApi, "app.bilibili.com"},
    {Host::MainSite, "www.bilibili.com"},
    {Host::LiveSite, "live.bilibili.com"},
    {Host::DynamicsSite, "t.bilibili.com"},
    {Host::SpaceSite, "space.bilibili.com"},
    {Host::MessageSite, "message.bilibili.com"},
    {Host::CaptchaApi, "api.geetest.com"},
    {Host::CaptchaStatic, "static.geetest.com"},
    {Host::ShortLink, "b23.tv"},
    {Host::ShortLinkAlt, "bili2233.cn"},
};

// The service's own app key pairs, built in as defaults and overridable
// through the override file's "app_keys" member.
const std::map<std::string, AppKeyPair>& default_app_keys() {
  // Built once on first use and kept for the whole run; both builders copy it, so an override
  // changes the copy and not these defaults.
  static const std::map<std::string, AppKeyPair> keys = {
      {"android", {"1d8b6e7d45233436", "560c52ccd288fed045859ed18bffd973"}},
      {"android_hd", {"dfca71928277209b", "b5475a8825547a4fc26c7d518eaaa02e"}},
      {"tv", {"4409e2ce8ffd12b8", "59b43e04ad6965f34319062b478f83dd"}},
  };
  return keys;
}
}  // namespace

bool is_loopback_target(std::string_view target) {
  // host[:port], where host is an IPv4 address in 127.0.0.0/8, [::1] or
  // localhost; a name that merely starts like one (127.0.0.1.example.net)
  // is not loopback.
  std::string_view host = target, port;
  // The bracketed form is taken first because its address holds colons itself. "[::1]:53" splits
  // into host "[::1]" and port ":53", while the search for the first colon would cut it after "[".
  if (target.rfind("[::1]", 0) == 0) {
    host = target.substr(0, 5);
    port = target.substr(5);
  } else if (auto colon = target.find(':'); colon != std::string_view::npos) {
    host = target.substr(0, colon);
    port = target.substr(colon);
  }
  if (!port.empty()) {
    // The port still has its colon here, so sizes 2 to 6 mean one to five digits. A target without
    // any port skips this block and is accepted.
    if (port.size() < 2 || port[0] != ':' || port.size() > 6) return false;
    for (char c : port.substr(1))
      if (c < '0' || c > '9') return false;
  }
  if (host == "[::1]" || host == "localhost") return true;
  int parts = 0;
  size_t start = 0;
  // The test is <= so that a trailing dot gives one more, empty part and is refused. "127.0.0.1."
  // has start equal to the size after the fourth part; with < the loop would end there with four
  // parts counted.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    // At most three characters per part, which also keeps value at 999 or below, so the sum cannot
    // overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Short forms such as "127.1" reach this point with two parts and are refused.
  return parts == 4;
}

std::string host_name(Host host) {
  for (const auto& row : kHosts)
    if (row.host == host) return row.name;
  return {};
}

std::vector<std::string> known_host_names() {
  std::vector<std::string> out;
  for (const auto& row : kHosts) out.emplace_back(row.name);
  for (const char* extra : {"bilibili.com", "upos-cs-upcdntx.bilivideo.com",
                            "upos-cs-upcdntxa.bilivideo.com", "upos-cs-upcdnalia.bilivideo.com",
                            "upos-cs-upcdnbldsa.bilivideo.com", "upos-cs-upcdnbda2.bilivideo.com",
                            "upos-sz-upcdnbda2.bilivideo.com", "upos-sz-upcdnqn.bilivideo.com",
                            "upos-sz-upcdntx.bilivideo.com", "upos-sz-upcdnws.bilivideo.com",
                            "i0.hdslb.com", "i1.hdslb.com", "i2.hdslb.com",
                            "broadcastlv.chat.bilibili.com", "passport.biligame.com"})
    out.emplace_back(extra);
  return out;
}

std::string host_url(Host host) { return "https://" + host_name(host); }

std::string url_of(Host host, std::string_view path) {
  return host_url(host) + std::string(path);
}

bool NetworkConfig::is_pinned(std::string_view host) const {
  return pins.find(std::string(host)) != pins.end();
}

// An unknown platform gets the "android" pair, so that entry must exist; defaults and
// from_json_text both put it in. The reference points into this object and lives only as long as
// it does.
const AppKeyPair& NetworkConfig::app_key(std::string_view platform) const {
  auto it = app_keys.find(std::string(platform));
  if (it == app_keys.end()) it = app_keys.find("android");
  return it->second;
}

std::shared_ptr<const NetworkConfig> NetworkConfig::defaults() {
  auto cfg = std::make_shared<NetworkConfig>();
  cfg->app_keys = default_app_keys();
  // The build's setting (VORLENT_UPDATE_SERVER).
  cfg->update_server = VORLENT_UPDATE_SERVER;
  return cfg;
}

std::shared_ptr<const NetworkConfig> NetworkConfig::from_json_text(std::string_view text) {
  Json doc = parse_json(text);
  if (!doc.is_object()) {
    log_warning("service override file is not a JSON object; using the real hosts");
    return defaults();
  }
  auto cfg = std::make_shared<NetworkConfig>();
  cfg->app_keys = default_app_keys();
  for (const auto& [host, target] : member(doc, "pins").items()) {
    std::string t = as_text(target);
    bool plain = false;
    if (t.rfind("http://", 0) == 0) {
      plain = true;
      t = t.substr(7);
    }
    if (!is_loopback_target(t)) {
      log_warning("override pin for " + host + " is not a loopback address; ignored");
      continue;
    }
    cfg->pins[host] = t;
    if (plain) cfg->plain_http[host] = true;
  }
  cfg->ca_file = text_at(doc, "ca_file");
  for (const auto& [platform, pair] : member(doc, "app_keys").items()) {
    // The pair is replaced as a whole: key and secret both come from the override and are never
    // mixed with the built-in half. Platforms the file does not name keep their defaults.
    cfg->app_keys[platform] = {text_at(pair, "key"), text_at(pair, "secret")};
  }
  // The override replaces the build's server; without one a run against
  // fakes never asks the real server.
  cfg->update_server = text_at(doc, "update_server");
  cfg->sync_server = text_at(doc, "sync_server");
  // A test run points the start-up check and the guard at loopback only.
  if (doc.contains("network_check_dns")) {
    // The contains test keeps the built-in value when the member is absent; the same holds for the
    // URL and the port below.
    std::string dns = text_at(doc, "network_check_dns");
    if (is_loopback_target(dns))
      cfg->network_check_dns = dns;
    else
      log_warning("override network_check_dns is not a loopback address; ignored");
  }
  if (doc.contains("network_check_url")) {
    std::string url = text_at(doc, "network_check_url");
    if (url.rfind("https://", 0) == 0)
      cfg->network_check_url = url;
    else
      log_warning("override network_check_url is not an https URL; ignored");
  }
  if (doc.contains("single_instance_port")) {
    std::int64_t port = int_at(doc, "single_instance_port");
    // The range is tested on the 64-bit value before the cast. Narrowed first, 4294967376 (2^32 +
    // 80) would typically pass as port 80.
    if (port > 0 && port < 65536)
      cfg->single_instance_port = static_cast<int>(port);
    else
      log_warning("override single_instance_port is not a port number; ignored");
  }
  return cfg;
}

std::shared_ptr<const NetworkConfig> NetworkConfig::from_environment() {
  const char* path = std::getenv(kOverrideEnv);
  // A variable that is set but empty counts as not set, without a warning.
  if (!path || !*path) return defaults();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log_warning(std::string("service override file cannot be read: ") + path);
    return defaults();
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return from_json_text(ss.str());
}

}  // namespace vorlent::service
