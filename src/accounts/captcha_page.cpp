/*
 * Prepares a slider captcha, serves its page on loopback and reads its outcome. Data from
 * query_captcha_type goes through parse_type_reply and captcha_config into captcha_setup_script,
 * while captcha_script_url supplies the address in the page that CaptchaPageServer serves; the
 * result comes back as a document title for read_captcha_title. The server runs its handlers on
 * one io_context in its own thread, where a connection passes from accept_next to serve, answer
 * and drain and leaves through finish. Atomic counters carry its figures to other threads.
 */
#include "accounts/captcha_page.h"

#include <utility>  // before asio: Boost 1.74 uses std::exchange without it
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <chrono>
#include <list>

#include "common/json_limits.h"
#include "common/log.h"
#include "service/http_session.h"

namespace vorlent::accounts {

namespace {

// The type reply is a few hundred bytes; anything far larger is not it.
constexpr std::size_t kMaxTypeReplyBytes = 64 * 1024;
constexpr int kMaxTypeReplyDepth = 16;

}  // namespace

std::optional<OrderedJson> parse_type_reply(std::string_view body) {
  // The lower bound of 2 keeps a lone bracket from being read as both ends. For "({})" the size is
  // 4, so substr(1, 2) gives the parser "{}".
  if (body.size() > kMaxTypeReplyBytes || body.size() < 2) return std::nullopt;
  if (body.front() != '(' || body.back() != ')') return std::nullopt;
  OrderedJson doc = parse_json_bounded<OrderedJson>(body.substr(1, body.size() - 2), kMaxTypeReplyDepth);
  if (!doc.is_object()) return std::nullopt;
  auto status = doc.find("status");
  if (status == doc.end() || !status->is_string() || status->get<std::string>() != "success")
    return std::nullopt;
  auto data = doc.find("data");
  // A null `data` counts as absent; another value that is not an object fails the whole reply.
  if (data == doc.end() || data->is_null()) return OrderedJson::object();
  if (!data->is_object()) return std::nullopt;
  return std::move(*data);
}

std::optional<OrderedJson> query_captcha_type(const std::string& gt,
                                              std::shared_ptr<const service::NetworkConfig> config) {
  try {
    service::HttpSession session({}, /*with_jar=*/false, std::move(config));
    // The transfer has the same limit as the parser, so an oversized body is not first collected
    // in full.
    session.set_max_body_bytes(kMaxTypeReplyBytes);
    service::HttpRequest req;
    req.url = service::url_of(service::Host::CaptchaApi, "/gettype.php");
    req.query = {{"gt", gt}};
    req.timeout_seconds = 10;
    req.use_jar = false;
    service::HttpResponse reply = session.send(req);
    if (reply.status != 200) return std::nullopt;
    return parse_type_reply(reply.body);
  } catch (const std::exception& e) {
    log_info(std::string("captcha type query failed: ") + e.what());
    return std::nullopt;
  }
}

OrderedJson captcha_config(const std::optional<OrderedJson>& base, const std::string& gt,
                           const std::string& challenge) {
  // Starts from a copy so that members the provider sent and this function does not set reach the
  // script unchanged. Without a usable base the configuration consists of the fixed members alone.
  OrderedJson config = base && base->is_object() ? *base : OrderedJson::object();
  config["gt"] = gt;
  config["challenge"] = challenge;
  config["offline"] = false;
  config["new_captcha"] = true;
  config["product"] = "bind";
  config["width"] = "100%";
  config["https"] = true;
  config["protocol"] = "https://";
  return config;
}

std::string captcha_script_url(const service::NetworkConfig& config) {
  const std::string host = service::host_name(service::Host::CaptchaStatic);
  const std::string path = "/static/js/fullpage.0.0.0.js";
  // The direct address is used only when the host is both pinned and marked for plain http; a pin
  // alone leaves the ordinary host URL in place.
  auto pin = config.pins.find(host);
  if (pin != config.pins.end() && config.plain_http.count(host))
    return "http://" + pin->second + path;
  return service::host_url(service::Host::CaptchaStatic) + path;
}

std::string captcha_page_html(const std::string& script_url) {
  // The URL is ours (the host table), never outside input.
  return "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<script src=\"" + script_url +
         "\"></script>\n</body>\n</html>\n";
}

std::string captcha_setup_script(const std::string& challenge, const OrderedJson& config) {
  // dump() with ensure_ascii gives plain ASCII JSON, which is a JavaScript
  // literal as it stands.
  const std::string challenge_js = OrderedJson(challenge).dump(-1, ' ', true);
  const std::string config_js = config.dump(-1, ' ', true);
  // The two title prefixes are written out here and must stay equal to kSuccessTitle and
  // kErrorTitle, which read_captcha_title matches. Handlers are registered first, and verify()
  // waits for onReady.
  return "(function () {\n"
         "  var inputChallenge = " + challenge_js + ";\n"
         "  var config = " + config_js + ";\n"
         "  var captcha = new Geetest(config);\n"
         "  captcha.onSuccess(function () {\n"
         "    var result = captcha.getValidate();\n"
         "    if (!result) return;\n"
         "    document.title = 'GEETEST_SUCCESS:' + JSON.stringify({\n"
         "      validate: result.geetest_validate,\n"
         "      seccode: result.geetest_seccode,\n"
         "      challenge: result.geetest_challenge || inputChallenge\n"
         "    });\n"
         "  });\n"
         "  captcha.onError(function (e) {\n"
         "    var text = (e && (e.msg || e.error_code)) || 'unknown';\n"
         "    document.title = 'GEETEST_ERROR:' + text;\n"
         "  });\n"
         "  captcha.onReady(function () { captcha.verify(); });\n"
         "})();\n";
}

CaptchaTitle read_captcha_title(std::string_view title, const std::string& input_challenge,
                                const std::string& token) {
  CaptchaTitle out;
  // substr(0, n) on a shorter title just returns the whole title, so no length check is needed
  // before comparing.
  if (title.substr(0, kSuccessTitle.size()) == kSuccessTitle) {
    service::Json parsed = service::parse_json(title.substr(kSuccessTitle.size()));
    if (!parsed.is_object()) return out;
    service::Json answer = service::Json::object();
    answer["validate"] = service::text_at(parsed, "validate");
    answer["seccode"] = service::text_at(parsed, "seccode");
    std::string challenge = service::text_at(parsed, "challenge");
    answer["challenge"] = challenge.empty() ? input_challenge : challenge;
    answer["token"] = token;
    // The kind is set only once the answer is built, so the early return above leaves it at Other.
    out.kind = CaptchaTitle::Kind::Success;
    out.answer = std::move(answer);
  } else if (title.substr(0, kErrorTitle.size()) == kErrorTitle) {
    out.kind = CaptchaTitle::Kind::Error;
    out.error = std::string(title.substr(kErrorTitle.size()));
  }
  return out;
}

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

bool is_head_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The punctuation that HTTP allows in a header name. Space is not among it, so "Host :" and
  // folded continuation lines are refused.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool head_iequal(std::string_view a, std::string_view b) {
  // With equal lengths established, one index serves both views. The casts below matter because
  // tolower is undefined for negative char values.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trim_head_value(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The next line without its CRLF; none when no CRLF is left.
std::optional<std::string_view> next_head_line(std::string_view& rest) {
  // A bare LF does not end a line here; it stays in the line and the control character checks of
  // parse_page_request refuse it.
  auto end = rest.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 2);
  return line;
}

// Every reply announces its length and closes the connection, so there is no keep-alive to handle.
// Error replies pass no type and have length 0.
std::string page_reply_head(const char* status, std::size_t length, const char* type = nullptr) {
  std::string head = std::string("HTTP/1.0 ") + status + "\r\n";
  if (type) head += std::string("Content-Type: ") + type + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return head;
}

}  // namespace

std::optional<PageRequest> parse_page_request(std::string_view head) {
  if (head.size() > CaptchaPageServer::kMaxRequestBytes) return std::nullopt;
  std::string_view rest = head;
  auto request_line = next_head_line(rest);
  if (!request_line) return std::nullopt;
  auto sp1 = request_line->find(' ');
  // When the first space is missing, npos carries over to sp2 and one test covers both cases. In
  // "GET / HTTP/1.1" the spaces are at 3 and 5, so the target is substr(4, 1), "/". An extra space
  // ends up in the version and fails the exact comparison below.
  auto sp2 = sp1 == std::string_view::npos ? sp1 : request_line->find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  PageRequest r;
  std::string_view method = request_line->substr(0, sp1);
  std::string_view target = request_line->substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = request_line->substr(sp2 + 1);
  if (method.empty() || method.size() > 16 || target.empty()) return std::nullopt;
  for (char c : method)
    if (c < 'A' || c > 'Z') return std::nullopt;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  if (version != "HTTP/1.0" && version != "HTTP/1.1") return std::nullopt;
  r.method = std::string(method);
  r.target = std::string(target);
  bool has_host = false;
  for (;;) {
    auto line = next_head_line(rest);
    if (!line) return std::nullopt;  // the blank line must end the head
    if (line->empty()) break;
    auto colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = line->substr(0, colon);
    for (char c : name)
      if (!is_head_token_char(c)) return std::nullopt;
    std::string_view value = trim_head_value(line->substr(colon + 1));
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    if (head_iequal(name, "Host")) {
      // A repeated Host is refused even when both values agree, so the host check never has to
      // choose between two.
      if (has_host) return std::nullopt;
      has_host = true;
      r.host = std::string(value);
    }
  }
  // Bytes after the blank line are not part of a head. serve() passes exactly the part up to and
  // including the delimiter, so pipelined data does not trip this.
  if (!rest.empty()) return std::nullopt;
  return r;
}

bool is_page_host(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // Requiring more than the suffix rules out an empty name. For port 19198, "localhost:19198" has
  // 15 characters, the suffix 6, and the 9 left are compared. A Host without a port fails as well.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix)
    return false;
  std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || head_iequal(name, "localhost");
}

// Plain handlers rather than coroutines: Asio 1.74 offers those to GCC only,
// and the fuzz build compiles this file with clang.
struct CaptchaPageServer::Impl {
  // One client and what its pending operations point into: socket, read buffer, reply and sink.
  // The handlers hold it by shared_ptr, so these outlive each asynchronous call.
  struct Connection {
    tcp::socket socket;
    asio::steady_timer deadline;
    asio::streambuf buffer{kMaxRequestBytes};
    std::string reply;
    char sink[1024];
    explicit Connection(asio::io_context& io) : socket(io), deadline(io) {}
    // Closing makes pending socket operations complete with an error, and their handlers then call
    // finish(). Errors are ignored because the peer may be gone or the socket already closed.
    void end() {
      error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      deadline.cancel();
    }
  };
  using Conn = std::shared_ptr<Connection>;

  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer pause{io};
  std::string page;
  int port = 0;
  std::atomic<int>* served = nullptr;
  std::list<Conn> connections;  // io thread only, oldest first
  std::atomic<std::size_t> open{0};
  bool stopping = false;

  // Removing a connection that is no longer listed does nothing, so finish() may run again from an
  // aborted handler after an eviction. The count is republished for open_connections().
  void forget(const Conn& c) {
    connections.remove(c);
    open = connections.size();
  }
  void finish(const Conn& c) {
    c->end();
    forget(c);
  }

  // Checks go from form to host to method, so a request under a foreign name learns nothing about
  // accepted methods. A missing Host is an empty string and gets 403.
  std::string answer(std::string_view head) {
    auto request = parse_page_request(head);
    if (!request) return page_reply_head("400 Bad Request", 0);
    if (!is_page_host(request->host, port)) return page_reply_head("403 Forbidden", 0);
    if (request->method != "GET" && request->method != "HEAD")
      return page_reply_head("405 Method Not Allowed", 0);
    std::string reply = page_reply_head("200 OK", page.size(), "text/html; charset=utf-8");
    // HEAD receives the same head, with the page's length, but no body, and is not counted as
    // served.
    if (request->method == "GET") {
      reply += page;
      ++*served;
    }
    return reply;
  }

  void serve(const Conn& c) {
    // The timer holds only a weak reference, so it does not prolong a connection's life. It is set
    // once and covers request, reply and drain together.
    std::weak_ptr<Connection> weak = c;
    c->deadline.expires_after(std::chrono::milliseconds(kRequestMillis));
    c->deadline.async_wait([weak](const error_code& e) {
      if (e) return;
      // Only ends the connection; the operation this aborts removes it from the list.
      if (auto conn = weak.lock()) conn->end();
    });
    asio::async_read_until(c->socket, c->buffer, "\r\n\r\n", [this, c](const error_code& ec, std::size_t n) {
      if (!ec) {
        auto data = c->buffer.data();
        c->reply = answer(std::string(asio::buffers_begin(data), asio::buffers_begin(data) + n));
      } else if (ec == asio::error::not_found) {
        c->reply = page_reply_head("431 Request Header Fields Too Large", 0);  // over the limit
      }
      // Other read errors leave the reply empty. The socket can also have been closed by the
      // deadline after the read completed but before this handler ran.
      if (c->reply.empty() || !c->socket.is_open()) return finish(c);
      // asio::buffer does not copy, so the reply has to stay in the connection until the write is
      // done.
      asio::async_write(c->socket, asio::buffer(c->reply), [this, c](const error_code& e, std::size_t) {
        if (e) return finish(c);
        // Closing with unread bytes would reset the connection and could cut
        // the reply short: let the client finish, within the same deadline.
        error_code ignored;
        c->socket.shutdown(tcp::socket::shutdown_send, ignored);
        drain(c);
      });
    });
  }

  void drain(const Conn& c) {
    // Incoming bytes are overwritten in the sink and discarded. The loop ends when the client
    // closes, on an error, or when the deadline closes the socket.
    c->socket.async_read_some(asio::buffer(c->sink), [this, c](const error_code& e, std::size_t) {
      if (e) return finish(c);
      drain(c);
    });
  }

  void accept_next() {
    // The connection exists before the accept because the accept needs its socket; it is listed
    // only after success.
    auto c = std::make_shared<Connection>(io);
    acceptor.async_accept(c->socket, [this, c](const error_code& ec) {
      // Returning without a new accept ends the chain, which io.run() needs in order to run out of
      // work.
      if (stopping || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly rather than spin.
        pause.expires_after(std::chrono::milliseconds(50));
        // The error code is ignored, so a cancelled pause also arrives here; `stopping` is what
        // keeps it from accepting again.
        pause.async_wait([this](const error_code&) {
          if (!stopping) accept_next();
        });
        return;
      }
      // Idle connections cannot keep the page from the web view.
      if (connections.size() >= kMaxConnections) {
        // The copy keeps the connection alive while finish() erases its list node. With 16 open,
        // the oldest goes and the new one makes 16 again.
        Conn oldest = connections.front();
        finish(oldest);
      }
      connections.push_back(c);
      open = connections.size();
      serve(c);
      accept_next();
    });
  }

  // Runs on the io thread through stop(). The flag comes first because the handlers aborted below
  // test it.
  void shut() {
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
    // end() rather than finish(), which would erase from the list during this loop. The aborted
    // handlers do the removal later.
    for (auto& c : connections) c->end();
  }
};

CaptchaPageServer::CaptchaPageServer(std::string page) : page_(std::move(page)) {}

CaptchaPageServer::~CaptchaPageServer() { stop(); }

bool CaptchaPageServer::start(int first_port, int count) {
  // A second call without a stop() between does not bind again. impl_ is set only after a
  // successful bind.
  if (impl_) return port_ != 0;
  port_ = 0;
  auto impl = std::make_shared<Impl>();
  impl->page = page_;
  impl->served = &served_;
  for (int p = first_port; p < first_port + count; ++p) {
    error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(p));
    impl->acceptor.open(endpoint.protocol(), ec);
    if (ec) break;
    // SO_REUSEADDR only: without SO_REUSEPORT no other program can bind the
    // same port beside ours and answer in its place.
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) {
      port_ = p;
      break;
    }
    // A port in use leaves the acceptor open, and it must be closed before the next round can open
    // it. The default range tries 19198 to 19297.
    impl->acceptor.close(ec);
  }
  if (port_ == 0) return false;
  impl->port = port_;
  impl_ = impl;
  // The first accept is queued before the thread starts; with no work pending, io.run() would
  // return at once.
  impl->accept_next();
  thread_ = std::thread([impl] {
    try {
      impl->io.run();
    } catch (const std::exception& e) {
      log_warning(std::string("captcha page server ended: ") + e.what());
    }
  });
  return true;
}

void CaptchaPageServer::stop() {
  // Sockets and the connection list belong to the io thread, so the shutdown is posted there
  // instead of being done here.
  if (impl_) asio::post(impl_->io, [impl = impl_] { impl->shut(); });
  // Joining before the reset lets the aborted handlers finish while the state they use still
  // exists. A second call finds no impl and no thread.
  if (thread_.joinable()) thread_.join();
  impl_.reset();
}

std::size_t CaptchaPageServer::open_connections() const { return impl_ ? impl_->open.load() : 0; }

}  // namespace vorlent::accounts
