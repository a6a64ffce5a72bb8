/*
 * Decides whether an update is on offer. Outside the delivered program check_for_update() stops at
 * once; otherwise the https address is built, the size-capped body is read through UpdateTransfer,
 * parsed into an UpdateConfig, and its version compared with LOCAL_VERSION. Network errors and
 * incomplete documents end as no value plus a log line, but JSON that is not an object throws
 * UpdateConfigError out of the whole chain. The folder checks stand apart from this path and test
 * write access by creating a file.
 */
#include "desktop/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <random>

#include "common/log.h"
#include "desktop/update_transfer.h"
#include "platform/app_paths.h"
#include "service/json.h"

namespace vorlent::desktop {

namespace {

std::string trim(std::string_view s) {
  // std::isspace is undefined for negative values, so bytes above 127 must arrive as unsigned
  // char.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A member as text: strings as they are, numbers and other scalars in their
// JSON form; absent, null or empty counts as absent.
std::optional<std::string> text_member(const service::Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  if (text.empty()) return std::nullopt;
  return text;
}

// The sign is taken by hand because from_chars refuses a plus. The digits must fill the whole
// piece: " 07 " gives 7, while "3b" gives 0.
std::int64_t parse_piece(std::string_view piece) {
  std::string t = trim(piece);
  std::string_view v = t;
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return negative ? -value : value;
}

std::string random_hex(std::size_t digits) {
  std::random_device rd;
  std::string out;
  static const char* hex = "0123456789abcdef";
  while (out.size() < digits) out += hex[rd() & 0xF];
  return out;
}

// One path's components, both separators, case folded, without empty ones.
std::vector<std::string> folded_components(const std::string& path) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!piece.empty()) out.push_back(ascii_lower(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(ascii_lower(piece));
  return out;
}

// Compares component by component, so C:\Windows2 is not under C:\Windows, while C:\Windows itself
// is. A folder without components matches nothing; otherwise an empty setting would match every
// path.
bool under_folder(const std::string& path, const std::string& folder) {
  auto p = folded_components(path);
  auto f = folded_components(folder);
  if (f.empty() || f.size() > p.size()) return false;
  return std::equal(f.begin(), f.end(), p.begin());
}

}  // namespace

std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_frozen(const std::filesystem::path& exe_dir) {
  std::error_code ec;
  // The error_code form answers false for an unreadable path instead of throwing.
  return std::filesystem::is_regular_file(exe_dir / DELIVERED_MARKER_NAME, ec);
}

bool is_frozen() { return is_frozen(get_exe_dir()); }

std::filesystem::path get_exe_dir() { return platform::program_dir(); }

bool check_write_permission(const std::filesystem::path& directory) {
  auto file = directory / (".write_test_" + random_hex(8) + ".tmp");
  // O_EXCL refuses a name that already exists and O_NOFOLLOW a link, so the test cannot overwrite
  // someone's file. The random part keeps simultaneous checks apart.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, "test", 4) == 4;
  // The call stands before "&& ok" here and below, so the file is closed and deleted even when an
  // earlier step failed.
  ok = ::close(fd) == 0 && ok;
  ok = ::unlink(file.c_str()) == 0 && ok;
  return ok;
}

bool is_admin_required(const std::filesystem::path& exe_dir) {
  if (!check_write_permission(exe_dir)) return true;
  struct SystemFolder {
    const char* variable;
    const char* fallback;
  };
  static const SystemFolder folders[] = {{"ProgramFiles", "C:\\Program Files"},
                                         {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                                         {"SystemRoot", "C:\\Windows"}};
  for (const auto& folder : folders) {
    // The fallback applies only to an unset variable; one that is set but empty matches no folder.
    const char* value = std::getenv(folder.variable);
    if (under_folder(exe_dir.string(), value ? value : folder.fallback)) return true;
  }
  return false;
}

Version parse_version(std::string_view text) {
  Version v{0, 0, 0, 0};
  std::string t = trim(text);
  std::string_view rest = t;
  // At most four pieces are read: "1.2.3" becomes {1,2,3,0}, and a fifth piece is ignored.
  // Stopping at the last dot leaves the remaining pieces at 0.
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::size_t dot = rest.find('.');
    v[i] = parse_piece(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return v;
}

bool is_remote_newer(std::string_view local, std::string_view remote) {
  return parse_version(remote) > parse_version(local);
}

std::optional<UpdateConfig> parse_update_config(std::string_view body) {
  if (body.size() > kMaxUpdateConfigBytes) return std::nullopt;
  bool too_deep = false;
  service::Json doc = service::Json::parse(
      body.begin(), body.end(),
      [&too_deep](int depth, service::Json::parse_event_t, service::Json&) {
        // Returning false only discards the value at hand, so the flag is what rejects the
        // document as a whole. Once set, it makes the callback discard everything that follows.
        if (depth > kMaxUpdateConfigDepth) too_deep = true;
        return !too_deep;
      },
      /*allow_exceptions=*/false);
  if (too_deep || doc.is_discarded()) return std::nullopt;
  // Has to follow the discarded check: broken JSON is not an object either and would throw here
  // instead of giving no value.
  if (!doc.is_object()) throw UpdateConfigError("update document is not a JSON object");

  UpdateConfig cfg;
  cfg.version = trim(text_member(doc, "version").value_or(""));
  if (cfg.version.empty()) return std::nullopt;
  auto url = text_member(doc, "download_url");
  // The second key is read only when the first is absent, null or empty.
  if (!url) url = text_member(doc, "url");
  cfg.download_url = trim(url.value_or(""));
  if (cfg.download_url.empty()) return std::nullopt;
  if (auto name = text_member(doc, "filename")) {
    cfg.filename = trim(*name);
  } else {
    std::size_t slash = cfg.download_url.find_last_of("/\\");
    cfg.filename = slash == std::string::npos ? TEMP_ZIP_NAME
                                              : trim(cfg.download_url.substr(slash + 1));
  }
  if (cfg.filename.empty()) cfg.filename = TEMP_ZIP_NAME;
  cfg.md5 = text_member(doc, "md5");
  cfg.sha256 = text_member(doc, "sha256");
  cfg.note = text_member(doc, "note");
  cfg.changelog = text_member(doc, "changelog");
  return cfg;
}

std::string update_config_url(const service::NetworkConfig& network) {
  std::string server = trim(network.update_server);
  if (server.empty()) return {};
  if (server.find("://") != std::string::npos) {
    if (!is_https_url(server)) return {};
  } else {
    server = "https://" + server;
  }
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server + UPDATE_CONFIG_PATH;
}

std::optional<UpdateConfig> fetch_update_config(const service::NetworkConfig& network) {
  if (trim(network.update_server).empty()) {
    log_info("update check: no update server is configured");
    return std::nullopt;
  }
  std::string url = update_config_url(network);
  if (url.empty()) {
    log_warning("update check: the update server is not an https address");
    return std::nullopt;
  }
  std::string body;
  UpdateTransfer transfer(url, network);
  curl_easy_setopt(transfer.handle(), CURLOPT_TIMEOUT_MS, 5000L);
  // Replies of 400 and above become transfer errors, so an error page never reaches the parser.
  curl_easy_setopt(transfer.handle(), CURLOPT_FAILONERROR, 1L);
  // The sink appends to body by reference; body is declared before the transfer and so outlives
  // it.
  transfer.decode_body(
      [&](const char* data, size_t size) {
        body.append(data, size);
        return true;
      },
      kMaxUpdateConfigBytes);
  std::string error;
  if (transfer.perform(&error) != CURLE_OK) {
    log_info("update check failed: " + error);
    return std::nullopt;
  }
  auto cfg = parse_update_config(body);
  if (!cfg) log_info("update check: the document lacks a version or an address");
  return cfg;
}

std::pair<bool, std::optional<UpdateConfig>> check_for_update(
    const service::NetworkConfig& network, bool frozen) {
  if (!frozen) return {false, std::nullopt};
  auto cfg = fetch_update_config(network);
  if (!cfg) return {false, std::nullopt};
  bool newer = is_remote_newer(LOCAL_VERSION, cfg->version);
  log_info("update check: server offers " + cfg->version + (newer ? " (newer)" : " (not newer)"));
  // The document is returned even when it is not newer, so callers must test the first member and
  // not just its presence.
  return {newer, std::move(cfg)};
}

std::pair<bool, std::optional<UpdateConfig>> check_for_update() {
  return check_for_update(*service::NetworkConfig::from_environment(), is_frozen());
}

}  // namespace vorlent::desktop
