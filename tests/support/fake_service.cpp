/*
 * Answers HTTPS requests on a loopback port with replies that a test sets per method, host and
 * path, and logs the requests for later checks. Construction starts the server, pins the known
 * host names to its port and publishes the same settings in a file named by an environment
 * variable. A request is parsed, logged, matched to a route and sent with the framing and encoding
 * its reply asks for. One mutex guards routes and log, which server threads and the test share. A
 * separate fake runtime puts sleeping, clock and random numbers under the test's control.
 */
#include "support/fake_service.h"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_tls.h"

#ifndef VORLENT_SAMPLES_DIR
#error "VORLENT_SAMPLES_DIR must name tests/support/samples"
#endif

namespace vorlent::testing {

namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be; hence the cast
  // to unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Adds to `out` without clearing it and keeps repeated names. Empty pairs are skipped and a name
// without '=' gets an empty value: "a=1&&b" gives a="1" and b="".
void parse_pairs(const std::string& text, std::multimap<std::string, std::string>& out) {
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t amp = text.find('&', start);
    std::string pair = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string k = service::percent_decode(pair.substr(0, eq), true);
      std::string v = eq == std::string::npos ? "" : service::percent_decode(pair.substr(eq + 1), true);
      out.emplace(k, v);
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
}

// Splits each part at its first '=', so a value may hold more of them: "a=1; b=x=y" gives a="1"
// and b="x=y". Parts without '=' are dropped, and of two cookies with one name the later wins.
void parse_cookies(const std::string& header, std::map<std::string, std::string>& out) {
  std::stringstream ss(header);
  std::string part;
  while (std::getline(ss, part, ';')) {
    size_t b = part.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    part = part.substr(b);
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    out[part.substr(0, eq)] = part.substr(eq + 1);
  }
}

// Holds either a queue of replies or a handler; on() clears the one when it sets the other.
struct Route {
  std::deque<Reply> replies;
  Handler handler;
};

}  // namespace

// window_bits picks the wrapper as zlib defines it: 15 writes a zlib header, 15 + 16 a gzip
// header, and -15 none at all.
std::string compress_zlib(const std::string& in, int window_bits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int rc;
  // With Z_FINISH, deflate returns Z_OK while output is still pending and Z_STREAM_END once it is
  // done. A result of 40000 bytes takes three passes: 16384, 16384 and 7232.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof(buf);
    rc = deflate(&zs, Z_FINISH);
    out.append(buf, sizeof(buf) - zs.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&zs);
  return out;
}

// The query is searched before the form. A missing name and an empty value both give "", so use
// has_param() to tell them apart.
std::string LoggedRequest::param(const std::string& name) const {
  if (auto it = query.find(name); it != query.end()) return it->second;
  if (auto it = form.find(name); it != form.end()) return it->second;
  return {};
}

bool LoggedRequest::has_param(const std::string& name) const {
  return query.count(name) || form.count(name);
}

std::string LoggedRequest::header(const std::string& name) const {
  const std::string* v = service::find_header(headers, name);
  return v ? *v : std::string();
}

// Shows a header that was sent twice, which header() cannot, as it returns a single value. Names
// are compared by header_name_equal, as in the Cookie check of handle().
int LoggedRequest::header_count(const std::string& name) const {
  int n = 0;
  for (const auto& [k, v] : headers)
    if (service::header_name_equal(k, name)) ++n;
  return n;
}

Reply Reply::json(const nlohmann::json& body, int status) {
  Reply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

Reply Reply::envelope(int code, const nlohmann::json& data, const std::string& message) {
  return json({{"code", code}, {"message", message}, {"ttl", 1}, {"data", data}});
}

Reply Reply::text(std::string body, std::string content_type, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::status_only(int status) {
  return text("<html><body>" + std::to_string(status) + "</body></html>",
              "text/html; charset=utf-8", status);
}

std::string sample_text(const std::string& relative) {
  std::ifstream in(std::filesystem::path(VORLENT_SAMPLES_DIR) / relative, std::ios::binary);
  // Throws, so that a mistyped sample name stops the test instead of serving an empty body.
  if (!in) throw std::runtime_error("no sample " + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

nlohmann::json sample_json(const std::string& relative) {
  return nlohmann::json::parse(sample_text(relative));
}

Reply Reply::sample(const std::string& relative) {
  Reply r;
  r.body = sample_text(relative);
  // The length test comes first because size() - 4 would wrap around for a shorter name and substr
  // would then throw.
  if (relative.size() > 4 && relative.substr(relative.size() - 4) == ".xml")
    r.content_type = "text/xml";
  return r;
}

// Appends and never replaces, so one reply can carry several Set-Cookie or Content-Encoding
// headers. Returning the reply itself lets calls be chained.
Reply& Reply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
Reply& Reply::with_cookie(const std::string& v) { return with_header("Set-Cookie", v); }
Reply& Reply::encoded(Encoding e) {
  encoding = e;
  return *this;
}
Reply& Reply::after(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

struct FakeService::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, Route> routes;  // "METHOD host path"
  std::vector<LoggedRequest> log;
  std::shared_ptr<service::NetworkConfig> config;
  std::string override_path;
  std::string previous_env;
  bool had_env = false;

  // Looks for the request's own host first, then for the "*" route. A request that matches neither
  // gets a 404 with code -404 in its JSON body.
  Reply answer(const LoggedRequest& req) {
    std::lock_guard lock(mutex);
    for (const std::string& host : {req.host, std::string("*")}) {
      auto it = routes.find(req.method + " " + host + " " + req.path);
      if (it == routes.end()) continue;
      Route& route = it->second;
      if (route.handler) {
        // The handler runs on a copy and without the lock, so it may call on() or requests() on
        // this service, even to replace its own route. The lock is taken again before returning
        // because the guard releases it on the way out.
        Handler h = route.handler;
        mutex.unlock();
        Reply r = h(req);
        mutex.lock();
        return r;
      }
      // A route set with no replies leads to the 404 below; the break also skips the "*" route.
      if (route.replies.empty()) break;
      Reply r = route.replies.front();
      // The last reply stays in the queue and repeats. With a 500 and then a 200 set, the first
      // request gets the 500 and each later one the 200.
      if (route.replies.size() > 1) route.replies.pop_front();
      return r;
    }
    return Reply::json({{"code", -404}, {"message", "啥都木有"}}, 404);
  }

  void handle(const httplib::Request& hreq, httplib::Response& hres) {
    LoggedRequest req;
    req.method = hreq.method;
    std::string host = hreq.get_header_value("Host");
    // Routes are keyed by the bare lower-case name: "API.bilibili.com:443" becomes
    // "api.bilibili.com".
    req.host = lower(host.substr(0, host.find(':')));
    req.path = hreq.path;
    req.body = hreq.body;
    req.remote_port = hreq.remote_port;
    // The query comes from the raw target, so query_string keeps the escapes and the order the
    // client sent, while `query` holds the decoded pairs.
    std::string target = hreq.target;
    if (auto q = target.find('?'); q != std::string::npos) {
      req.query_string = target.substr(q + 1);
      parse_pairs(req.query_string, req.query);
    }
    for (const auto& [k, v] : hreq.headers) {
      req.headers.emplace_back(k, v);
      if (service::header_name_equal(k, "Cookie")) parse_cookies(v, req.cookies);
    }
    if (hreq.get_header_value("Content-Type").find("application/x-www-form-urlencoded") !=
        std::string::npos)
      parse_pairs(req.body, req.form);
    {
      std::lock_guard lock(mutex);
      // Logged before the answer is chosen, so a handler finds its own request in requests(), and
      // a delayed or cut reply is counted too.
      log.push_back(req);
    }
    Reply r = answer(req);
    // The request object is the server's own; its parsed ranges are what the
    // library would apply to the body after this handler.
    if (r.as_is) const_cast<httplib::Request&>(hreq).ranges.clear();
    // Sleeps on this connection's worker thread with the mutex free, so requests on other
    // connections go on meanwhile.
    if (r.delay.count() > 0) std::this_thread::sleep_for(r.delay);
    hres.status = r.status;
    for (const auto& [k, v] : r.headers) hres.headers.emplace(k, v);
    std::string body = r.body;
    if (r.encoding != Reply::Encoding::None) {
      body = encode(body, r.encoding);
      hres.set_header("Content-Encoding", encoding_name(r.encoding));
    }
    // Only names an encoding; the body goes out as the reply holds it, so a test can supply bytes
    // it has already coded or damaged.
    if (!r.pre_encoded.empty()) hres.set_header("Content-Encoding", r.pre_encoded);
    // The framing cases are tried in order and the first match wins: endless, filler, unframed,
    // cut, chunked, plain. The bodies are held by shared pointers because the providers run after
    // this function has returned.
    if (r.endless || r.filler_bytes > 0) {
      auto head = std::make_shared<std::string>(body);
      auto filler = std::make_shared<std::string>(64 * 1024, ' ');
      if (r.endless) {
        // The provider never calls done(), so the body goes on in blocks of 64 KiB spaces until
        // writing fails or the server stops.
        hres.set_chunked_content_provider(
            r.content_type, [head, filler, sent = false](size_t, httplib::DataSink& sink) mutable {
              if (!sent) {
                sent = true;
                return sink.write(head->data(), head->size());
              }
              return sink.write(filler->data(), filler->size());
            });
        return;
      }
      // The length covers head and filler. A head of 10 bytes with 100000 of filler is announced
      // as 100010 and sent as 10, 65536 and 34464 bytes.
      const size_t total = head->size() + r.filler_bytes;
      hres.set_content_provider(
          total, r.content_type,
          [head, filler](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset < head->size()) {
              size_t n = std::min(length, head->size() - offset);
              return sink.write(head->data() + offset, n);
            }
            return sink.write(filler->data(), std::min(length, filler->size()));
          });
      return;
    }
    if (r.unframed) {
      auto shared = std::make_shared<std::string>(body);
      // Without a length or chunks the client has no announced size to compare with. A cut body of
      // 1000 bytes therefore simply ends after 500, with nothing in the headers to show it.
      const size_t end = r.cut_transfer ? shared->size() / 2 : shared->size();
      hres.set_content_provider(
          r.content_type, [shared, end](size_t offset, httplib::DataSink& sink) {
            if (offset >= end) {
              sink.done();
              return true;
            }
            return sink.write(shared->data() + offset, std::min<size_t>(end - offset, 65536));
          });
      return;
    }
    if (r.cut_transfer) {
      auto shared = std::make_shared<std::string>(body);
      // The full size is announced but only the first half is written, so the client can see that
      // bytes are missing.
      hres.set_content_provider(
          shared->size(), r.content_type,
          [shared](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;
            sink.write(shared->data(), shared->size() / 2);
            return false;  // close the connection with the rest unsent
          });
      return;
    }
    if (r.chunked) {
      auto shared = std::make_shared<std::string>(std::move(body));
      hres.status = r.status;
      // Sends pieces of at most 100000 bytes: a body of 250000 goes out as 100000, 100000 and
      // 50000, and the next call ends it.
      hres.set_chunked_content_provider(
          r.content_type, [shared](size_t offset, httplib::DataSink& sink) {
            if (offset >= shared->size()) {
              sink.done();
              return true;
            }
            size_t n = std::min<size_t>(100000, shared->size() - offset);
            sink.write(shared->data() + offset, n);
            return true;
          });
      return;
    }
    // Sent through a provider so that the server adds no encoding of its own.
    auto shared = std::make_shared<std::string>(std::move(body));
    hres.set_content_provider(shared->size(), r.content_type,
                              [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                sink.write(shared->data() + offset, length);
                                return true;
                              });
  }
};

std::string compress_brotli(const std::string& in) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  // The size function returns 0 when the bound does not fit its type; the input size plus 1024 is
  // used then. out_size goes in as the room available and comes back as the bytes written.
  std::string out(size ? size : in.size() + 1024, '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli");
  out.resize(out_size);
  return out;
}

std::string encode(const std::string& in, Reply::Encoding e) {
  switch (e) {
    case Reply::Encoding::None: return in;
    case Reply::Encoding::Gzip: return compress_zlib(in, 15 + 16);
    case Reply::Encoding::Zlib: return compress_zlib(in, 15);
    case Reply::Encoding::RawDeflate: return compress_zlib(in, -15);
    case Reply::Encoding::Brotli: return compress_brotli(in);
  }
  return in;
}

// Each case pairs a list of Content-Encoding values with a body coded in that order, so a client
// has to undo the last one first: for gzip, then br, it removes Brotli and then gzip. Two gzip
// members in a row decode to their joined contents.
std::vector<CodedBody> coded_bodies(const std::string& content) {
  using E = Reply::Encoding;
  const std::string gz = encode(content, E::Gzip);
  const std::size_t half = content.size() / 2;
  return {
      {"identity, then gzip", {"identity", "gzip"}, gz, true},
      {"gzip, then identity", {"gzip", "identity"}, gz, true},
      {"upper case", {"GZIP"}, gz, true},
      {"gzip, then br", {"gzip", "br"}, encode(gz, E::Brotli), true},
      {"two gzip members", {"gzip"},
       encode(content.substr(0, half), E::Gzip) + encode(content.substr(half), E::Gzip), true},
      {"bytes after a gzip member", {"identity", "gzip"}, gz + "tail", false},
  };
}

Reply coded_reply(const CodedBody& c, std::string content_type) {
  Reply r = Reply::text(c.body, std::move(content_type));
  // One header line per encoding rather than one comma-separated value, so the client has to
  // combine the lines in order.
  for (const auto& e : c.encodings) r.with_header("Content-Encoding", e);
  return r;
}

const char* encoding_name(Reply::Encoding e) {
  switch (e) {
    case Reply::Encoding::None: return "identity";
    case Reply::Encoding::Gzip: return "gzip";
    // Both forms go out as "deflate", the name servers use for either in practice, so the client
    // must tell them apart from the bytes.
    case Reply::Encoding::Zlib:
    case Reply::Encoding::RawDeflate: return "deflate";
    case Reply::Encoding::Brotli: return "br";
  }
  return "identity";
}

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  const TestTls& tls = test_tls();
  impl_->server = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
  if (!impl_->server->is_valid()) throw std::runtime_error("fake service TLS setup failed");
  auto* server = impl_->server.get();
  // A worker stays with its connection while that is kept alive, so the pool's size limits how
  // many connections are served at once.
  server->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server->set_keep_alive_max_count(1000);
  server->set_keep_alive_timeout(30);
  // Headers and body go out in separate writes; with Nagle's algorithm the
  // body then waits for the client's delayed ACK (about 40 ms a reply).
  server->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->handle(req, res);
  };
  server->Get(".*", handler);
  // POST bodies are read through a content reader: the library's own reading
  // refuses form bodies above 8 KiB (413), and uploads post larger ones.
  server->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    // The request is const and arrives without its body, so a copy is filled from the reader and
    // handed on.
    httplib::Request full = req;
    full.body.clear();
    reader([&](const char* data, size_t length) {
      full.body.append(data, length);
      return true;
    });
    impl_->handle(full, res);
  });
  server->Put(".*", handler);
  server->Delete(".*", handler);
  server->Options(".*", handler);
  // Binding comes before the thread starts, because the pins and the override file below need the
  // port.
  impl_->port = server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake service cannot bind");
  impl_->thread = std::thread([server] { server->listen_after_bind(); });
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Changes a copy, so the shared defaults keep their values. Each known host leads to the
  // loopback port, and the server's own certificate is named as the CA file.
  auto cfg = std::make_shared<service::NetworkConfig>(*service::NetworkConfig::defaults());
  nlohmann::json pins = nlohmann::json::object();
  for (const auto& host : service::known_host_names()) {
    cfg->pins[host] = "127.0.0.1:" + std::to_string(impl_->port);
    pins[host] = cfg->pins[host];
  }
  cfg->ca_file = tls.cert_file;
  impl_->config = cfg;

  // The port in the name keeps services that live at the same time from writing to one file.
  impl_->override_path = (std::filesystem::path(tls.cert_file).parent_path() /
                          ("override-" + std::to_string(impl_->port) + ".json"))
                             .string();
  std::ofstream(impl_->override_path) << nlohmann::json{{"pins", pins}, {"ca_file", tls.cert_file}}.dump(2);
  if (const char* prev = std::getenv(service::kOverrideEnv)) {
    // Remembers that the variable was set at all, since an empty value must be restored as empty
    // and not removed.
    impl_->had_env = true;
    impl_->previous_env = prev;
  }
  setenv(service::kOverrideEnv, impl_->override_path.c_str(), 1);
}

// The server is stopped and joined first, as its threads use impl_. Services that overlap should
// end in reverse order, so that each puts back the variable it found.
FakeService::~FakeService() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->had_env)
    setenv(service::kOverrideEnv, impl_->previous_env.c_str(), 1);
  else
    unsetenv(service::kOverrideEnv);
  std::error_code ec;
  std::filesystem::remove(impl_->override_path, ec);
}

FakeService& FakeService::on(const std::string& method, const std::string& host,
                             const std::string& path, Reply reply) {
  return on(method, host, path, std::vector<Reply>{std::move(reply)});
}

// Setting a route again replaces what it held, including replies not yet sent. This may be done
// while the server runs; the next matching request sees the change.
FakeService& FakeService::on(const std::string& method, const std::string& host,
                             const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mutex);
  Route& route = impl_->routes[method + " " + host + " " + path];
  route.handler = nullptr;
  route.replies.assign(replies.begin(), replies.end());
  return *this;
}

FakeService& FakeService::on(const std::string& method, const std::string& host,
                             const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  Route& route = impl_->routes[method + " " + host + " " + path];
  route.replies.clear();
  route.handler = std::move(handler);
  return *this;
}

// Covers the main API host only; a route on another host, or on "*", needs on().
FakeService& FakeService::get(const std::string& path, Reply reply) {
  return on("GET", "api.bilibili.com", path, std::move(reply));
}

FakeService& FakeService::post(const std::string& path, Reply reply) {
  return on("POST", "api.bilibili.com", path, std::move(reply));
}

FakeService& FakeService::with_wbi_keys() {
  return get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.wbi.json"));
}

// Returns a copy, so the caller can walk through it while server threads add to the log.
std::vector<LoggedRequest> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<LoggedRequest> FakeService::requests_to(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LoggedRequest> out;
  for (const auto& r : impl_->log)
    if (r.path == path) out.push_back(r);
  return out;
}

size_t FakeService::count(const std::string& path) const { return requests_to(path).size(); }

// Requests sent over one kept-alive connection share the client's port: three requests from ports
// 5001, 5001 and 5002 count as two connections. Only requests since the last clear_log() are seen.
size_t FakeService::connections() const {
  std::lock_guard lock(impl_->mutex);
  std::set<int> ports;
  for (const auto& r : impl_->log) ports.insert(r.remote_port);
  return ports.size();
}

void FakeService::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

int FakeService::port() const { return impl_->port; }

std::shared_ptr<const service::NetworkConfig> FakeService::config() const { return impl_->config; }

const std::string& FakeService::override_file() const { return impl_->override_path; }

int unused_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, and getsockname reads the choice back. Once the
  // socket is closed nothing holds the port, so a connection to it is refused until something else
  // binds it.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

struct FakeRuntime::State {
  std::mutex mutex;
  std::vector<double> sleeps;
  std::int64_t now = 1702204169;
  double uniform = 0.0;
  std::uint64_t counter = 0;
};

FakeRuntime::FakeRuntime() : state_(std::make_shared<State>()) {}

service::Runtime FakeRuntime::runtime() const {
  // The functions share the state by pointer, so the returned runtime stays usable after this
  // object is gone and still sees later set_time() or set_uniform() calls.
  auto s = state_;
  service::Runtime rt;
  // Records the wait and returns at once. The clock does not move with it; a test that needs time
  // to pass calls advance().
  rt.sleep = [s](double seconds) {
    std::lock_guard lock(s->mutex);
    s->sleeps.push_back(seconds);
  };
  rt.unix_time = [s] {
    std::lock_guard lock(s->mutex);
    return s->now;
  };
  rt.uniform01 = [s] {
    std::lock_guard lock(s->mutex);
    return s->uniform;
  };
  // The counter starts at 0 in each new object, so every test draws the same sequence, whatever
  // ran before it.
  rt.random_u64 = [s] {
    std::lock_guard lock(s->mutex);
    // splitmix64: distinct, repeatable values
    std::uint64_t z = (s->counter += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  return rt;
}

std::vector<double> FakeRuntime::sleeps() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleeps;
}

void FakeRuntime::set_time(std::int64_t t) {
  std::lock_guard lock(state_->mutex);
  state_->now = t;
}

void FakeRuntime::advance(std::int64_t s) {
  std::lock_guard lock(state_->mutex);
  state_->now += s;
}

void FakeRuntime::set_uniform(double u) {
  std::lock_guard lock(state_->mutex);
  state_->uniform = u;
}

}  // namespace vorlent::testing
