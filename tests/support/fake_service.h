#pragma once
// A fake of the service on 127.0.0.1 speaking TLS with the test certificate.
// Every service host is pinned to it under its real name, so the client's
// cookies, Host headers and domain checks work as against the real service;
// the fake tells the hosts apart by the Host header.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "service/network_config.h"
#include "service/params.h"
#include "service/runtime.h"

namespace vorlent::testing {

using service::Headers;

struct LoggedRequest {
  std::string method;
  std::string host;
  std::string path;
  std::string query_string;
  std::multimap<std::string, std::string> query;  // decoded
  Headers headers;
  std::map<std::string, std::string> cookies;  // from the Cookie header(s)
  std::string body;
  std::multimap<std::string, std::string> form;  // decoded, for form bodies
  int remote_port = 0;                           // tells connections apart

  std::string param(const std::string& name) const;  // query, else form
  bool has_param(const std::string& name) const;
  std::string header(const std::string& name) const;
  int header_count(const std::string& name) const;
};

struct Reply {
  enum class Encoding { None, Gzip, Zlib, RawDeflate, Brotli };

  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  Headers headers;
  std::chrono::milliseconds delay{0};
  Encoding encoding = Encoding::None;
  // Declares the whole length, sends half of the body and closes.
  bool cut_transfer = false;
  // Sent chunked, without Content-Length.
  bool chunked = false;
  // Sent with neither Content-Length nor chunks: the close ends the body
  // (with cut_transfer, after half of it).
  bool unframed = false;
  // Sent exactly as given even to a Range request: the library's own range
  // handling is skipped (the reply answers the range itself, or ignores it).
  bool as_is = false;
  // Sent after `body` without being held in memory: this many filler bytes
  // (spaces) under a declared length, or, when `endless`, chunks of filler
  // until the client goes away.
  std::size_t filler_bytes = 0;
  bool endless = false;
  // The body is already encoded with this Content-Encoding ("gzip", "br"),
  // e.g. a small body that inflates to far more.
  std::string pre_encoded;

  static Reply json(const nlohmann::json& body, int status = 200);
  // {"code": code, "message": message, "data": data}
  static Reply envelope(int code, const nlohmann::json& data = nullptr,
                        const std::string& message = "0");
  static Reply text(std::string body, std::string content_type = "text/html; charset=utf-8",
                    int status = 200);
  static Reply status_only(int status);
  // A file of tests/support/samples, e.g. "api.bilibili.com/x/web-interface/nav.json".
  static Reply sample(const std::string& relative);

  Reply& with_header(std::string name, std::string value);
  Reply& with_cookie(const std::string& set_cookie_value);
  Reply& encoded(Encoding e);
  Reply& after(std::chrono::milliseconds d);
};

using Handler = std::function<Reply(const LoggedRequest&)>;

std::string sample_text(const std::string& relative);
// `in` deflated at the best level; window bits as zlib takes them (15 + 16
// for gzip, 15 for zlib, -15 for raw deflate).
std::string compress_zlib(const std::string& in, int window_bits);
std::string compress_brotli(const std::string& in);
// `in` encoded as `e`, and the Content-Encoding that names it.
std::string encode(const std::string& in, Reply::Encoding e);
const char* encoding_name(Reply::Encoding e);

// A body under Content-Encoding headers as replies bring them: several
// headers, "identity" first or last, upper case, gzip members one after
// another, bytes after a member. `read`: whether a reader takes it.
struct CodedBody {
  const char* name;
  std::vector<std::string> encodings;
  std::string body;  // as sent
  bool read;
};
std::vector<CodedBody> coded_bodies(const std::string& content);
// `body` sent as `c` says, with its headers.
Reply coded_reply(const CodedBody& c, std::string content_type);
nlohmann::json sample_json(const std::string& relative);

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Queues replies for (method, host, path). Requests take them in order; the
  // last one keeps answering. host "*" matches every host.
  FakeService& on(const std::string& method, const std::string& host, const std::string& path,
                  Reply reply);
  FakeService& on(const std::string& method, const std::string& host, const std::string& path,
                  std::vector<Reply> replies);
  FakeService& on(const std::string& method, const std::string& host, const std::string& path,
                  Handler handler);
  // Shorthands on the main API host.
  FakeService& get(const std::string& path, Reply reply);
  FakeService& post(const std::string& path, Reply reply);
  // A navigation reply with the WBI key URLs of the known-answer example.
  FakeService& with_wbi_keys();

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(const std::string& path) const;
  size_t count(const std::string& path) const;
  size_t connections() const;
  void clear_log();

  int port() const;
  // The override the client reads: every known host pinned to this fake.
  std::shared_ptr<const service::NetworkConfig> config() const;
  const std::string& override_file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens.
int unused_loopback_port();

// A runtime that records pauses instead of sleeping, with a settable clock.
class FakeRuntime {
 public:
  FakeRuntime();
  service::Runtime runtime() const;
  std::vector<double> sleeps() const;
  void set_time(std::int64_t t);
  void advance(std::int64_t s);
  // Value returned by uniform01 (fixed, so pauses are exact).
  void set_uniform(double u);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorlent::testing
