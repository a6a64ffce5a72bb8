#pragma once
// One HTTP session over libcurl: default headers, one cookie jar, reused
// connections, DNS and TLS sessions. Every request uses its own easy handle
// on a shared handle with locks, so one session serves many threads at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/network_config.h"
#include "service/params.h"

namespace vorlent::service {

// A failure of the HTTP layer: no connection, TLS failure, time-out, too many
// redirects, a broken, undecodable or cut-short transfer.
class HttpError : public std::runtime_error {
 public:
  HttpError(int curl_code, const std::string& what)
      : std::runtime_error(what), curl_code_(curl_code) {}
  int curl_code() const { return curl_code_; }

 private:
  int curl_code_;
};

// A reply body over the session's cap, as received or as decoded (gzip,
// deflate and Brotli bodies are inflated on the way in).
class BodyTooLargeError : public HttpError {
 public:
  BodyTooLargeError(int curl_code, std::size_t cap);
  std::size_t cap() const { return cap_; }

 private:
  std::size_t cap_;
};

// Replies read whole (JSON, danmaku documents) are far smaller than this.
inline constexpr std::size_t kDefaultMaxBodyBytes = 32u * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Params query;          // added to the query the URL may already hold
  Headers headers;       // replace defaults of the same name
  std::string body;
  std::string content_type;  // of the body; sent when the body is not empty
  double timeout_seconds = 15.0;  // whole transfer; 0 = no limit
  bool follow_redirects = true;
  long max_redirects = 30;
  // false: the jar neither sends nor receives cookies for this request (a
  // request that carries its own Cookie header).
  bool use_jar = true;
  // Streamed body: called for every piece; returning false aborts. When set,
  // the response body stays empty and the session's body cap does not apply.
  std::function<bool(const char* data, size_t size)> on_data;
  // Upload/download progress (bytes done, bytes total); returning false aborts.
  // libcurl calls it at least once a second, also while no data arrives.
  std::function<bool(std::int64_t done, std::int64_t total)> on_progress;
  // Called once, with the final reply's status and headers, before its first
  // body byte reaches on_data; returning false aborts.
  std::function<bool(long status, const Headers& headers)> on_response;
  // Connect limit; 0 keeps the one derived from timeout_seconds.
  double connect_timeout_seconds = 0;
  // A transfer slower than low_speed_bytes per second for low_speed_seconds
  // fails (0 = off); long streams use this instead of a whole-transfer limit.
  long low_speed_bytes = 0;
  long low_speed_seconds = 0;
  // Content decoding: nullopt offers gzip, deflate and Brotli, a value is
  // sent as Accept-Encoding instead (unless the headers carry one); either
  // way the reply is decoded by its Content-Encoding, and a compressed stream
  // that stops before its end fails the transfer (HttpError), however well
  // framed. decode_content = false sends none and keeps the body raw.
  std::optional<std::string> accept_encoding;
  bool decode_content = true;
  // Receive buffer of libcurl (0 = its default), for large streamed bodies.
  long buffer_size = 0;
  // An HTTP/1 reply body with neither Content-Length nor chunks ends where the
  // connection closes, so a cut-off one looks whole: refuse it (HttpError)
  // before its first byte.
  bool refuse_unframed = false;
};

struct HttpResponse {
  long status = 0;
  Headers headers;  // of the final reply, names as sent
  std::string body;
  std::string effective_url;

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
  std::string content_type() const;
  std::vector<std::string> header_values(std::string_view name) const;
};

struct Cookie {
  std::string domain;  // ".bilibili.com" for a domain cookie
  std::string path = "/";
  std::string name;
  std::string value;
  bool secure = false;
  std::int64_t expires = 0;  // 0: session cookie
};

// Opens and sets up the transfer library now rather than at the first
// session, so that a worker can take that off the start-up's window thread.
void prepare_transfers();

class HttpSession {
 public:
  // with_jar = false makes a session with no cookie jar at all.
  explicit HttpSession(Headers default_headers = {}, bool with_jar = true,
                       std::shared_ptr<const NetworkConfig> config = nullptr);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  HttpResponse send(const HttpRequest& request);

  Headers default_headers() const;
  void set_default_header(const std::string& name, const std::string& value);

  // Cookie jar. set_cookie replaces a cookie of the same name, domain and path.
  void set_cookie(const Cookie& cookie);
  std::vector<Cookie> cookies() const;
  // Empties the jar completely (an account removed, a jar restored whole).
  void clear_cookies();
  bool has_jar() const { return with_jar_; }

  // The cap on a reply body read whole, in bytes as received and as decoded;
  // a reply over it ends the transfer with BodyTooLargeError. 0: no cap.
  void set_max_body_bytes(std::size_t bytes) { max_body_bytes_ = bytes; }
  std::size_t max_body_bytes() const { return max_body_bytes_; }

  const NetworkConfig& config() const { return *config_; }
  std::shared_ptr<const NetworkConfig> config_ptr() const { return config_; }

 private:
  struct Shared;
  void apply_common(void* easy, const HttpRequest& request, const std::string& url,
                    bool jar) const;

  bool with_jar_;
  std::atomic<std::size_t> max_body_bytes_{kDefaultMaxBodyBytes};
  std::shared_ptr<const NetworkConfig> config_;
  mutable std::mutex headers_mutex_;
  Headers default_headers_;
  std::unique_ptr<Shared> jar_share_;   // cookies, connections, DNS, TLS
  std::unique_ptr<Shared> bare_share_;  // connections, DNS, TLS
};

// The whole URL with `query` appended, encoded as a form query.
std::string url_with_query(const std::string& url, const Params& query);
// The host part of an absolute URL, lower-case, without port.
std::string url_host(std::string_view url);

}  // namespace vorlent::service
