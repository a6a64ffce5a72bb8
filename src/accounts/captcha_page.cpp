#include "accounts/captcha_page.h"

#include <httplib.h>

#include <chrono>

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
  if (body.size() > kMaxTypeReplyBytes || body.size() < 2) return std::nullopt;
  if (body.front() != '(' || body.back() != ')') return std::nullopt;
  OrderedJson doc = parse_json_bounded<OrderedJson>(body.substr(1, body.size() - 2), kMaxTypeReplyDepth);
  if (!doc.is_object()) return std::nullopt;
  auto status = doc.find("status");
  if (status == doc.end() || !status->is_string() || status->get<std::string>() != "success")
    return std::nullopt;
  auto data = doc.find("data");
  if (data == doc.end() || data->is_null()) return OrderedJson::object();
  if (!data->is_object()) return std::nullopt;
  return std::move(*data);
}

std::optional<OrderedJson> query_captcha_type(const std::string& gt,
                                              std::shared_ptr<const service::NetworkConfig> config) {
  try {
    service::HttpSession session({}, /*with_jar=*/false, std::move(config));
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
  if (title.substr(0, kSuccessTitle.size()) == kSuccessTitle) {
    service::Json parsed = service::parse_json(title.substr(kSuccessTitle.size()));
    if (!parsed.is_object()) return out;
    service::Json answer = service::Json::object();
    answer["validate"] = service::text_at(parsed, "validate");
    answer["seccode"] = service::text_at(parsed, "seccode");
    std::string challenge = service::text_at(parsed, "challenge");
    answer["challenge"] = challenge.empty() ? input_challenge : challenge;
    answer["token"] = token;
    out.kind = CaptchaTitle::Kind::Success;
    out.answer = std::move(answer);
  } else if (title.substr(0, kErrorTitle.size()) == kErrorTitle) {
    out.kind = CaptchaTitle::Kind::Error;
    out.error = std::string(title.substr(kErrorTitle.size()));
  }
  return out;
}

CaptchaPageServer::CaptchaPageServer(std::string page) : page_(std::move(page)) {}

CaptchaPageServer::~CaptchaPageServer() { stop(); }

bool CaptchaPageServer::start(int first_port, int count) {
  if (server_) return port_ != 0;
  server_ = std::make_unique<httplib::Server>();
  // One serving thread: the page is all there is.
  server_->new_task_queue = [] { return new httplib::ThreadPool(1); };
  server_->set_keep_alive_max_count(1);
  // Without the library's SO_REUSEPORT, no other program can bind the same
  // port beside ours and answer in its place.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  server_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_header("Connection", "close");
    res.set_content(page_, "text/html; charset=utf-8");
    ++served_;
  });
  for (int p = first_port; p < first_port + count; ++p) {
    if (server_->bind_to_port("127.0.0.1", p)) {
      port_ = p;
      break;
    }
  }
  if (port_ == 0) {
    server_.reset();
    return false;
  }
  thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
  // stop() only ends a loop that has begun; wait for it (it begins at once).
  for (int i = 0; i < 2000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void CaptchaPageServer::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace vorlent::accounts
