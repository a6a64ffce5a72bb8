#include "service/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

#include "platform/lazy/lazy_library.h"
#include "service/content_decoder.h"

namespace vorlent::service {

void prepare_transfers() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct CurlSlist {
  curl_slist* list = nullptr;
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  ~CurlSlist() { curl_slist_free_all(list); }
};

struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  CURL* easy = nullptr;
  bool aborted_by_callback = false;
  bool started = false;
  std::size_t cap = 0;  // 0: none
  bool http1 = false;  // the last status line
  bool unframed = false;
  // Ours rather than libcurl's, which never tells a stream cut short.
  std::unique_ptr<BodyDecoder> body{};
};

// Content-Length or chunked: the end of the body is known without the close.
bool body_is_framed(const Headers& headers) {
  if (find_header(headers, "Content-Length")) return true;
  const std::string* te = find_header(headers, "Transfer-Encoding");
  return te && lower(*te).find("chunked") != std::string::npos;
}

// One decoded piece of the body.
bool deliver(Transfer* t, const char* data, size_t len) {
  if (t->request->on_data) {
    if (!t->request->on_data(data, len)) {
      t->aborted_by_callback = true;
      return false;
    }
    return true;
  }
  t->response->body.append(data, len);
  return true;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (!t->started) {
    t->started = true;
    if (t->request->refuse_unframed && t->http1 && !body_is_framed(t->response->headers)) {
      t->unframed = true;
      return 0;
    }
    if (t->request->on_response) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (!t->request->on_response(status, t->response->headers)) {
        t->aborted_by_callback = true;
        return 0;
      }
    }
    // A raw body is only held to the cap.
    t->body = std::make_unique<BodyDecoder>(
        t->request->decode_content ? t->response->headers : Headers{},
        BodyDecoder::Options{t->cap}, [t](const char* d, size_t l) { return deliver(t, d, l); });
  }
  return t->body->feed(data, len) ? len : 0;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (after a redirect or a 100 Continue): keep only the last.
    t->response->headers.clear();
    t->http1 = line.rfind("HTTP/1.", 0) == 0;
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return len;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  bool go_on = ultotal > 0 ? t->request->on_progress(ulnow, ultotal)
                           : t->request->on_progress(dlnow, dltotal);
  if (!go_on) t->aborted_by_callback = true;
  return go_on ? 0 : 1;
}

}  // namespace

struct HttpSession::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // The cookie engine is read and written through a handle of its own.
  mutable std::mutex cookie_handle_mutex;
  CURL* cookie_handle = nullptr;

  explicit Shared(bool cookies) {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access,
                                                     void* user) {
      static_cast<Shared*>(user)->locks[d].lock();
    });
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* user) {
      static_cast<Shared*>(user)->locks[d].unlock();
    });
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    if (cookies) {
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
      cookie_handle = curl_easy_init();
      curl_easy_setopt(cookie_handle, CURLOPT_SHARE, share);
      curl_easy_setopt(cookie_handle, CURLOPT_COOKIEFILE, "");
    }
  }
  ~Shared() {
    if (cookie_handle) curl_easy_cleanup(cookie_handle);
    curl_share_cleanup(share);
  }
};

BodyTooLargeError::BodyTooLargeError(int curl_code, std::size_t cap)
    : HttpError(curl_code, "服务器回复过大（超过 " + std::to_string(cap / (1024 * 1024)) + " MB）"),
      cap_(cap) {}

std::string HttpResponse::content_type() const {
  const std::string* v = header("Content-Type");
  return v ? *v : std::string();
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (header_name_equal(k, name)) out.push_back(v);
  return out;
}

std::string url_with_query(const std::string& url, const Params& query) {
  if (query.empty()) return url;
  std::string q = encode_query(query, /*space_as_plus=*/true);
  auto hash = url.find('#');
  std::string base = hash == std::string::npos ? url : url.substr(0, hash);
  char sep = base.find('?') == std::string::npos ? '?' : (base.back() == '?' || base.back() == '&' ? '\0' : '&');
  std::string out = base;
  if (sep) out += sep;
  out += q;
  return out;
}

std::string url_host(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

HttpSession::HttpSession(Headers default_headers, bool with_jar,
                         std::shared_ptr<const NetworkConfig> config)
    : with_jar_(with_jar),
      config_(config ? std::move(config) : NetworkConfig::from_environment()),
      default_headers_(std::move(default_headers)) {
  prepare_transfers();
  if (with_jar_) jar_share_ = std::make_unique<Shared>(true);
  bare_share_ = std::make_unique<Shared>(false);
}

HttpSession::~HttpSession() = default;

Headers HttpSession::default_headers() const {
  std::lock_guard lock(headers_mutex_);
  return default_headers_;
}

void HttpSession::set_default_header(const std::string& name, const std::string& value) {
  std::lock_guard lock(headers_mutex_);
  for (auto& [k, v] : default_headers_)
    if (header_name_equal(k, name)) {
      v = value;
      return;
    }
  default_headers_.emplace_back(name, value);
}

void HttpSession::set_cookie(const Cookie& c) {
  if (!jar_share_) return;
  // Netscape cookie-file line: domain, tailmatch, path, secure, expires, name, value.
  bool domain_cookie = !c.domain.empty() && c.domain.front() == '.';
  std::ostringstream line;
  line << c.domain << '\t' << (domain_cookie ? "TRUE" : "FALSE") << '\t' << c.path << '\t'
       << (c.secure ? "TRUE" : "FALSE") << '\t' << c.expires << '\t' << c.name << '\t' << c.value;
  std::lock_guard lock(jar_share_->cookie_handle_mutex);
  curl_easy_setopt(jar_share_->cookie_handle, CURLOPT_COOKIELIST, line.str().c_str());
}

void HttpSession::clear_cookies() {
  if (!jar_share_) return;
  std::lock_guard lock(jar_share_->cookie_handle_mutex);
  curl_easy_setopt(jar_share_->cookie_handle, CURLOPT_COOKIELIST, "ALL");
}

std::vector<Cookie> HttpSession::cookies() const {
  std::vector<Cookie> out;
  if (!jar_share_) return out;
  curl_slist* list = nullptr;
  {
    std::lock_guard lock(jar_share_->cookie_handle_mutex);
    curl_easy_getinfo(jar_share_->cookie_handle, CURLINFO_COOKIELIST, &list);
  }
  for (curl_slist* it = list; it; it = it->next) {
    std::string line = it->data;
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 6; ++i) {
      auto tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.size() != 6) continue;
    Cookie c;
    c.domain = fields[0];
    // curl marks HttpOnly cookies with this prefix in its list.
    if (c.domain.rfind("#HttpOnly_", 0) == 0) c.domain = c.domain.substr(10);
    c.path = fields[2];
    c.secure = fields[3] == "TRUE";
    c.expires = std::atoll(fields[4].c_str());
    c.name = fields[5];
    c.value = line.substr(start);
    out.push_back(std::move(c));
  }
  curl_slist_free_all(list);
  return out;
}

void HttpSession::apply_common(void* handle, const HttpRequest& request, const std::string& url,
                               bool jar) const {
  CURL* easy = static_cast<CURL*>(handle);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, jar ? jar_share_->share : bare_share_->share);
  if (jar) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The shared cache keeps this many idle connections; the default (5) is
  // fewer than the threads that use one session at once.
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 32L);
  // Bodies are decoded by ContentDecoder, never by libcurl.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (request.buffer_size > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.buffer_size);
  if (request.low_speed_bytes > 0 && request.low_speed_seconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.low_speed_seconds);
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config_->ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, config_->ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, request.max_redirects);
  // Redirects go to https only; plain http is allowed only towards hosts
  // pinned to loopback as plain (tests).
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                   config_->plain_http.empty() ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, config_->plain_http.empty() ? "https" : "http,https");
  long timeout_ms = static_cast<long>(request.timeout_seconds * 1000);
  if (timeout_ms > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  } else {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  }
  if (request.connect_timeout_seconds > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout_seconds * 1000));
}

HttpResponse HttpSession::send(const HttpRequest& request) {
  std::string url = url_with_query(request.url, request.query);
  std::string host = url_host(url);
  bool plain_pin = config_->plain_http.count(host) > 0;
  if (plain_pin && url.rfind("https://", 0) == 0) url = "http://" + url.substr(8);
  // Outside the loopback pins everything goes over verified TLS; the service's
  // hosts all answer https, so a plain link is upgraded rather than refused.
  if (url.rfind("http://", 0) == 0 && !plain_pin) url = "https://" + url.substr(7);

  CURL* easy = curl_easy_init();
  if (!easy) {
    // Most often the transfer library itself is missing: a network error.
    std::string why = platform::curl_library().error();
    throw HttpError(CURLE_FAILED_INIT,
                    "cannot start an HTTP transfer" + (why.empty() ? "" : ": " + why));
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> guard(easy, &curl_easy_cleanup);

  bool jar = with_jar_ && request.use_jar;
  apply_common(easy, request, url, jar);

  CurlSlist connect_to;
  for (const auto& [name, target] : config_->pins) {
    bool plain = config_->plain_http.count(name) > 0;
    connect_to.add(name + (plain ? ":80:" : ":443:") + target);
  }
  if (connect_to.list) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.list);

  CurlSlist header_list;
  Headers headers = merge_headers(default_headers(), request.headers);
  if (request.decode_content && !find_header(headers, "Accept-Encoding"))
    headers.emplace_back("Accept-Encoding", request.accept_encoding.value_or(kDecodedEncodings));
  for (const auto& [k, v] : headers) {
    header_list.add(v.empty() ? k + ";" : k + ": " + v);
  }
  if (!request.body.empty() && !request.content_type.empty() &&
      !find_header(request.headers, "Content-Type"))
    header_list.add("Content-Type: " + request.content_type);
  // No "Expect: 100-continue" round trip for uploads.
  header_list.add("Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.list);

  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "PUT") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
  }

  HttpResponse response;
  Transfer transfer{&request, &response, easy};
  if (!request.on_data) transfer.cap = max_body_bytes_.load();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  if (transfer.cap) {
    // A declared length over the cap is refused before the body comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
  }
  if (request.on_progress) {
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(easy);
  auto failure = transfer.body ? transfer.body->failure() : BodyDecoder::Failure::None;
  if (rc != CURLE_OK) {
    if (failure == BodyDecoder::Failure::TooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      throw BodyTooLargeError(rc, transfer.cap);
    std::string what = curl_easy_strerror(rc);
    if (errbuf[0]) what += std::string(": ") + errbuf;
    if (transfer.aborted_by_callback) what = "transfer aborted";
    if (transfer.unframed) what = "the reply's body has neither a length nor chunks";
    if (failure == BodyDecoder::Failure::Undecodable) {
      rc = CURLE_BAD_CONTENT_ENCODING;
      what = transfer.body->error();
    }
    throw HttpError(rc, what);
  }
  if (transfer.body && !transfer.body->finish())
    throw HttpError(CURLE_BAD_CONTENT_ENCODING, transfer.body->error());
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) response.effective_url = effective;
  return response;
}

}  // namespace vorlent::service
