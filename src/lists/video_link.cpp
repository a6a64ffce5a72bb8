/*
 * Finds a video reference in free text and follows short links to their target.
 * parse_video_url_or_id tries a BV id, an av id and a short link in turn, and the result holds its
 * own copy of the text found. resolve_short_link checks that the link is on a short-link host,
 * then requests one hop at a time, making each Location absolute and checking it before the next
 * request. Both halves use the same two hosts, and all hops share one deadline. Failures of the
 * resolution come out as std::runtime_error.
 */
#include "lists/video_link.h"

#include <charconv>
#include <chrono>
#include <stdexcept>

#include "service/http_session.h"

namespace vorlent::lists {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The result is a view into the caller's text, so that text must outlive it; blanks alone give an
// empty view.
std::string_view trim_blanks(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// "prefix" (any case) followed by at least one character `more` accepts; the
// first such run in the text.
template <typename Pred>
std::optional<std::string_view> first_run(std::string_view s, char a, char b, Pred more,
                                          bool keep_prefix) {
  // The bound keeps s[i + 2] inside the text, so a prefix at the very end is no match. In "see
  // BV1ab?" the match starts at 4 and stops before "?", giving "BV1ab"; "av170" without its prefix
  // gives "170".
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (lower(s[i]) != a || lower(s[i + 1]) != b || !more(s[i + 2])) continue;
    size_t end = i + 2;
    while (end < s.size() && more(s[end])) ++end;
    return keep_prefix ? s.substr(i, end - i) : s.substr(i + 2, end - i - 2);
  }
  return std::nullopt;
}

// Length of the character at `i` when it ends a short link: white space
// (ASCII, no-break and ideographic space), "]" or "】"; 0 otherwise.
size_t link_end_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ']') return 1;
  // substr stops at the end of the text, so a sequence cut short there compares unequal instead of
  // reading past it.
  auto starts = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (starts("\xE3\x80\x91") || starts("\xE3\x80\x80")) return 3;  // 】 and U+3000
  if (starts("\xC2\xA0")) return 2;
  return 0;
}

// Scans from left to right and returns a view of the first link, scheme included. The scheme must
// be in lower case, as the comparison is exact.
std::optional<std::string_view> first_short_link(std::string_view s) {
  static const std::string_view kSchemes[] = {"https://", "http://"};
  size_t best = std::string_view::npos;
  std::string_view found;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 'h') continue;
    for (std::string_view scheme : kSchemes) {
      if (s.substr(i, scheme.size()) != scheme) continue;
      size_t host_at = i + scheme.size();
      for (service::Host h : {service::Host::ShortLink, service::Host::ShortLinkAlt}) {
        // The slash is part of the comparison, so a longer host name that merely begins with this
        // one does not match.
        std::string host = service::host_name(h) + "/";
        if (s.substr(host_at, host.size()) != host) continue;
        size_t path_at = host_at + host.size();
        size_t end = path_at;
        while (end < s.size() && link_end_at(s, end) == 0) ++end;
        // A bare host with nothing after the slash is no link, and the scan goes on behind it.
        if (end > path_at && i < best) {
          best = i;
          found = s.substr(i, end - i);
        }
      }
    }
    if (best != std::string_view::npos) return found;
  }
  return std::nullopt;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, no port
};

// Nothing is returned without "://" or without a host; callers treat both as an unsupported
// address.
std::optional<UrlParts> url_parts(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos) return std::nullopt;
  UrlParts p;
  for (char c : url.substr(0, colon)) p.scheme += lower(c);
  p.host = service::url_host(url);
  if (p.host.empty()) return std::nullopt;
  return p;
}

// A Location value made absolute against the URL it came from.
std::string absolute_location(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  auto scheme_end = base.find("://");
  std::string scheme = base.substr(0, scheme_end);
  if (location.rfind("//", 0) == 0) return scheme + ":" + location;
  auto path_at = base.find('/', scheme_end + 3);
  std::string origin = path_at == std::string::npos ? base : base.substr(0, path_at);
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string dir = path_at == std::string::npos ? origin + "/" : base.substr(0, base.rfind('/') + 1);
  return dir + location;
}

// Runs before the first request, so a link to another host is refused without being contacted.
void require_short_link(const std::string& url) {
  auto parts = url_parts(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
    throw std::runtime_error("不支持的链接: 只接受 http 或 https 短链接");
  if (!is_short_link_host(parts->host)) throw std::runtime_error("不是B站短链接: " + parts->host);
}

}  // namespace

// The order matters: a page link that contains a BV id is answered by that id at once, with no
// request needed.
std::optional<VideoRef> parse_video_url_or_id(std::string_view text) {
  std::string_view s = trim_blanks(text);
  if (auto bv = first_run(s, 'b', 'v', is_ascii_alnum, true)) return VideoRef{"bvid", std::string(*bv)};
  if (auto av = first_run(s, 'a', 'v', is_digit, false)) return VideoRef{"aid", std::string(*av)};
  if (auto link = first_short_link(s)) return VideoRef{"short_url", std::string(*link)};
  return std::nullopt;
}

std::optional<std::int64_t> aid_number(std::string_view digits) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars reports overflow through `ec`, and comparing `end` refuses trailing characters:
  // "170x" stops at the "x" and gives nothing.
  if (ec != std::errc() || end != digits.data() + digits.size() || v <= 0) return std::nullopt;
  return v;
}

bool is_short_link_host(std::string_view host) {
  return host == service::host_name(service::Host::ShortLink) ||
         host == service::host_name(service::Host::ShortLinkAlt);
}

std::string resolve_short_link(const std::string& url,
                               std::shared_ptr<const service::NetworkConfig> config) {
  require_short_link(url);
  // No cookie jar: the short-link hosts get nothing of the session.
  service::HttpSession session({}, false, std::move(config));
  // One deadline covers the whole chain; a limit per request would let ten redirects add up to
  // many times the intended wait.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kShortLinkTimeoutSeconds);
  std::string current = url;
  for (int hops = 0;; ++hops) {
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    // A remainder of 50 ms or less counts as expired, so no request starts with a zero or negative
    // timeout.
    if (left <= 0.05) throw std::runtime_error("请求超时");
    service::HttpRequest req;
    req.url = current;
    req.headers = {{"User-Agent", "Mozilla/5.0"}};
    req.timeout_seconds = left;
    // Redirects are handled by this loop, because each target has to be checked before it is
    // requested.
    req.follow_redirects = false;
    req.use_jar = false;
    // The body is never read.
    req.on_data = [](const char*, size_t) { return true; };
    service::HttpResponse res;
    try {
      res = session.send(req);
    } catch (const service::HttpError& e) {
      // Turned into the one exception type that callers are promised.
      throw std::runtime_error(e.what());
    }
    if (res.status >= 300 && res.status < 400) {
      const std::string* location = res.header("Location");
      if (!location || location->empty()) throw std::runtime_error("重定向缺少目标地址");
      // `hops` counts the redirects already followed, so the tenth still passes (9 + 1 is not
      // above 10) and the eleventh throws, wherever it points.
      if (hops + 1 > kShortLinkMaxRedirects) throw std::runtime_error("重定向次数过多");
      std::string next = absolute_location(current, *location);
      auto parts = url_parts(next);
      // Applies also to a target off the short-link hosts, so the returned URL is http or https
      // too.
      if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
        throw std::runtime_error("重定向到了不支持的地址");
      // Only the short-link hosts are asked; a target elsewhere is where the
      // link ends.
      if (!is_short_link_host(parts->host)) return next;
      current = next;
      continue;
    }
    // Only 2xx remains as success: the current short-link URL answered without redirecting and is
    // itself the result.
    if (res.status >= 400 || res.status < 200) throw std::runtime_error("HTTP " + std::to_string(res.status));
    return current;
  }
}

}  // namespace vorlent::lists
