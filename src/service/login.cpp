// The passport host's logins: QR code, password (RSA), SMS, the risk
// verification and the token exchange. The app-style calls present the
// program as the service's Android HD app and go through a fresh session, so
// that neither the web headers nor the jar's cookies reach them.
#include <chrono>
#include <ctime>
#include <string_view>

#include "common/log.h"
#include "service/api/login_api.h"
#include "service/internal/client_core.h"
#include "service/hash.h"
#include "service/login_crypto.h"

namespace vorlent::service {

namespace {

// The same build number is written out again in the User-Agent of _app_login_post, and version
// 2.0.1 stands both there and in kStatistics, so these places have to change together.
constexpr const char* kBuild = "2001100";
constexpr const char* kStatistics = R"({"appId":5,"platform":3,"version":"2.0.1","abtest":""})";
// A fixed value, sent only when _app_login_post is asked for the full headers.
constexpr const char* kTraceId = "11111111111111111111111111111111:1111111111111111:0:0";
constexpr const char* kFormType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr const char* kSmsLoginFrom = "bilibili://user_center/mine";
constexpr const char* kPasswordLoginFrom = "bilibili://pegasus/promo";

// Writes the lowest hex digit at the right end and works leftwards, so the width is fixed: missing
// digits stay '0' and digits beyond the width are dropped. With 2 digits, 5 gives "05" and 300
// (0x12c) gives "2c".
std::string lower_hex(std::uint64_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kHex[v & 0xF];
    v >>= 4;
  }
  return out;
}

// One draw yields 16 digits, so 32 digits take two draws; when the wanted length is not a multiple
// of 16, the surplus of the last draw is cut off.
std::string random_hex_words(const Runtime& rt, int digits) {
  std::string out;
  while (static_cast<int>(out.size()) < digits) out += lower_hex(rt.random_u64(), 16);
  return out.substr(0, static_cast<size_t>(digits));
}

// Wall-clock time for the SMS session id; the form timestamps take whole seconds from the runtime
// instead.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The first value of a query parameter of a URL, decoded; empty when absent.
std::string url_query_value(const std::string& url, std::string_view name) {
  auto q = url.find('?');
  if (q == std::string::npos) return {};
  std::string_view rest(url);
  rest = rest.substr(q + 1);
  // The fragment is cut off first, or it would end up in the last value: for "?a=1&b=2#c" the
  // pairs are read from "a=1&b=2", and "b" gives "2".
  if (auto h = rest.find('#'); h != std::string_view::npos) rest = rest.substr(0, h);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // The last pair needs its own case: npos + 1 wraps to 0, so a plain substr would return the
    // same text again and the loop would not end.
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    // Names are compared after decoding. A pair without "=" is taken whole as the name and gives
    // an empty value, which callers cannot tell from an absent parameter.
    if (percent_decode(pair.substr(0, eq), true) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
  }
  return {};
}

// Builds the captcha_info object that callers receive with need_captcha, in the same shape as
// _get_pre_captcha. A parameter the URL lacks becomes an empty string. The token kept here returns
// to the service as recaptcha_token through add_captcha_fields.
Json captcha_info_from_url(const std::string& url) {
  return {{"gt", url_query_value(url, "gee_gt")},
          {"challenge", url_query_value(url, "gee_challenge")},
          {"token", url_query_value(url, "recaptcha_token")}};
}

// The reply's own message: top level first, then inside data (the SMS
// login's real replies put it there).
std::string reply_message(const Json& reply) {
  // An empty "message" does not end the search, so "msg" and then the message inside data still
  // get their turn.
  for (const char* key : {"message", "msg"}) {
    std::string m = text_at(reply, key);
    if (!m.empty()) return m;
  }
  return text_at(member(reply, "data"), "message");
}

// The table wins over the reply's own message, which is used only for codes the table lacks; if
// that is empty too, the generic text stands in. The result is therefore never empty as long as
// the table texts are not.
std::string mapped_text(std::int64_t code, std::initializer_list<std::pair<int, const char*>> map,
                        const Json& reply) {
  for (const auto& [c, text] : map)
    if (c == code) return text;
  std::string m = reply_message(reply);
  return m.empty() ? "未知错误" : m;
}

// A reply without a usable code counts as -1, so it cannot pass for success, which is 0.
std::int64_t envelope_code(const Json& reply) { return as_int(member(reply, "code"), -1); }

// A Set-Cookie value as a cookie of the service domain; none when it names
// a domain outside the service's.
std::optional<Cookie> service_cookie_from_header(const std::string& header) {
  std::string_view rest(header);
  // The part before the first ";" is the name and value; what follows are attributes, of which
  // only Domain is looked at.
  auto semi = rest.find(';');
  std::string_view pair = rest.substr(0, semi);
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  Cookie c;
  c.name = std::string(trim(pair.substr(0, eq)));
  c.value = std::string(trim(pair.substr(eq + 1)));
  // A header without "=" or with an empty name yields no cookie, while an empty value is kept.
  if (c.name.empty()) return std::nullopt;
  std::string domain;
  // Walks the attributes one by one. When semi becomes npos the current attribute is the last, and
  // a repeated Domain overwrites the earlier one.
  while (semi != std::string_view::npos) {
    rest = rest.substr(semi + 1);
    semi = rest.find(';');
    std::string_view attr = trim(rest.substr(0, semi));
    auto aeq = attr.find('=');
    std::string key(trim(attr.substr(0, aeq)));
    // Attribute names are case-insensitive, so "Domain" and "DOMAIN" have to match as well.
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "domain" && aeq != std::string_view::npos) domain = std::string(trim(attr.substr(aeq + 1)));
  }
  for (auto& ch : domain) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // A leading dot is dropped so that ".example.org" and "example.org" compare alike.
  if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  const std::string reg(kRegistrableDomain);
  // No Domain counts as inside. A longer domain must end in a dot plus the service domain: if that
  // were "example.org", "a.example.org" passes and "myexample.org" does not. The size test comes
  // first because the subtraction below would wrap around on a shorter domain.
  bool inside = domain.empty() || domain == reg ||
                (domain.size() > reg.size() &&
                 domain.compare(domain.size() - reg.size() - 1, std::string::npos, "." + reg) == 0);
  if (!inside) return std::nullopt;
  return c;
}

// Copies the solved captcha from the caller's keys to the form's field names. The SMS request
// sends all four fields even when empty, while the password login and the safe center leave empty
// ones out. Must run before the form is signed.
void add_captcha_fields(Params& form, const Json& answer, bool only_non_empty) {
  const std::pair<const char*, const char*> fields[] = {{"gee_challenge", "challenge"},
                                                        {"gee_seccode", "seccode"},
                                                        {"gee_validate", "validate"},
                                                        {"recaptcha_token", "token"}};
  for (const auto& [field, key] : fields) {
    std::string v = text_at(answer, key);
    if (only_non_empty && v.empty()) continue;
    form[field] = v;
  }
}

}  // namespace

Json LoginApi::qr_login_generate() {
  auto [reply, status] =
      core_._get_json_with_retry(url_of(Host::Passport, "/x/passport-login/web/qrcode/generate"));
  return _payload(std::move(reply), "生成二维码");
}

// Hands on the data object without looking at the envelope code, so the caller has to read the
// state of the scan from the data itself. Anything but an object there becomes an empty object.
Json LoginApi::qr_login_poll(const std::string& qrcode_key) {
  auto [reply, status] = core_._get_json_with_retry(
      url_of(Host::Passport, "/x/passport-login/web/qrcode/poll"), {{"qrcode_key", qrcode_key}});
  const Json& data = member(reply, "data");
  return data.is_object() ? data : Json::object();
}

// The password login needs both `hash`, the salt, and `key`, the PEM key, from this reply; the SMS
// login reads only `key`, for its dt field.
Json LoginApi::get_login_key() {
  auto [reply, status] = core_._get_json_with_retry(url_of(Host::Passport, "/x/passport-login/web/key"));
  return _payload(std::move(reply), "获取公钥");
}

// Makes six random bytes into colon-separated hex pairs, takes their MD5 and puts "XY" and the
// digest's characters at indexes 2, 12 and 22 in front of the whole digest. With a 32-digit digest
// that is 2 + 3 + 32 = 37 characters. Each call gives a new value, so steps of one login must pass
// the first one along.
std::string LoginApi::_generate_buvid() {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    if (i) text += ':';
    text += lower_hex(core_.rt.random_u64() % 256, 2);
  }
  std::string m = md5_hex(text);
  return std::string("XY") + m[2] + m[12] + m[22] + m;
}

// The id is 32 random hex digits, a 14-digit local time and 16 more random digits, 62 characters
// in all, followed by a two-digit checksum that brings it to 64.
std::string LoginApi::_generate_device_id() {
  std::time_t t = static_cast<std::time_t>(core_.rt.unix_time());
  std::tm local{};
  localtime_r(&t, &local);
  // Room for the 14 digits of the stamp and the terminating zero.
  char stamp[16];
  std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local);
  std::string id = random_hex_words(core_.rt, 32) + stamp + random_hex_words(core_.rt, 16);
  unsigned sum = 0;
  // Adds up the 31 character pairs as hex bytes; the digits of the time are read as hex too, so
  // "20" counts as 32. The sum is at most 31 * 255 = 7905, and its last two hex digits are kept: a
  // sum of 0x0f3a appends "3a".
  for (size_t i = 0; i + 1 < id.size(); i += 2) sum += std::stoul(id.substr(i, 2), nullptr, 16);
  std::string sum_hex = lower_hex(sum, 8);
  return id + sum_hex.substr(sum_hex.size() - 2);
}

// Sends an app-style form and returns the parsed reply with the service cookies from its headers.
// The form must already be signed and hold buvid, which is repeated as a header. Neither the HTTP
// status nor the envelope code is judged here; callers have to check the code before they use the
// cookies.
std::pair<Json, std::vector<Cookie>> LoginApi::_app_login_post(const std::string& path,
                                                                 Params& form, bool full_headers) {
  std::string ua = "Mozilla/5.0 BiliDroid/2.0.1 (" + app_contact_email +
                   ") os/android model/android_hd mobi_app/android_hd build/2001100 "
                   "channel/master innerVer/2001100 osVer/15 network/2";
  Headers headers = {{"buvid", param_text(form["buvid"])},
                     {"env", "prod"},
                     {"app-key", "android_hd"},
                     {"User-Agent", ua}};
  // Only the token exchange goes without these headers.
  if (full_headers) {
    headers.emplace_back("x-bili-trace-id", kTraceId);
    headers.emplace_back("x-bili-aurora-eid", "");
    headers.emplace_back("x-bili-aurora-zone", "");
    headers.emplace_back("bili-http-engine", "cronet");
  }
  headers.emplace_back("Content-Type", kFormType);

  // No default headers, no jar; certificates are verified as everywhere.
  HttpSession fresh(Headers{}, /*with_jar=*/false, core_.sess->config_ptr());
  HttpRequest req;
  req.method = "POST";
  req.url = url_of(Host::Passport, path);
  req.headers = std::move(headers);
  // The whole form is encoded here, so fields that were percent-encoded beforehand, dt and
  // from_url, reach the wire encoded twice.
  req.body = encode_query(form, /*space_as_plus=*/true);
  req.content_type = kFormType;
  req.timeout_seconds = 15;
  HttpResponse res = fresh.send(req);
  Json reply = parse_json(res.body);
  // The error names only the host and the HTTP status; the form and the reply body, which can hold
  // credentials, stay out of it.
  if (reply.is_discarded())
    throw JsonParseError("POST " + url_host(req.url) + ", HTTP " + std::to_string(res.status));
  std::vector<Cookie> cookies;
  for (const auto& line : res.header_values("Set-Cookie"))
    if (auto c = service_cookie_from_header(line)) cookies.push_back(std::move(*c));
  return {std::move(reply), std::move(cookies)};
}

// Puts the cookies of a successful login into the client and returns the payload with
// cookie_info.cookies always an array of name and value, whatever form the reply had. Call it only
// after the code was checked.
Json LoginApi::_store_login_cookies(Json payload, const std::vector<Cookie>& header_cookies) {
  // With no usable data the header cookies are still stored and returned.
  if (!payload.is_object()) payload = Json::object();
  std::vector<std::pair<std::string, std::string>> found;
  // The documented place is cookie_info.cookies; real replies may carry a
  // bare list there and the cookies themselves as Set-Cookie headers.
  const Json& info = member(payload, "cookie_info");
  // Falls back to cookie_info itself when it has no cookies array; if that is no array either, the
  // body adds nothing.
  const Json& listed = member(info, "cookies").is_array() ? member(info, "cookies") : info;
  if (listed.is_array())
    for (const auto& c : listed) {
      std::string name = text_at(c, "name");
      if (!name.empty()) found.emplace_back(name, text_at(c, "value"));
    }
  // Header cookies come after those of the body, so on a shared name the header's value wins, both
  // in the client and in the merged list.
  for (const auto& c : header_cookies) found.emplace_back(c.name, c.value);

  Json merged = Json::array();
  for (const auto& [name, value] : found) {
    core_._set_service_cookie(name, value);
    bool replaced = false;
    // A repeated name keeps its first position and takes the latest value: "x=a" in the body and
    // "x=b" in a header end as one entry "x=b".
    for (auto& m : merged)
      if (m["name"] == name) {
        m["value"] = value;
        replaced = true;
      }
    if (!replaced) merged.push_back({{"name", name}, {"value", value}});
  }
  // From here on the payload is changed, and info and listed can point into it, so they must not
  // be used below this line.
  if (!payload["cookie_info"].is_object()) payload["cookie_info"] = Json::object();
  payload["cookie_info"]["cookies"] = std::move(merged);
  return payload;
}

// Ends in one of two results: an object with need_captcha, after which the caller repeats the call
// with the solved captcha, or the reply's data. Both carry login_session_id and buvid, which the
// repeat and login_by_sms should pass back so that the steps belong together.
Json LoginApi::send_sms_code(const std::string& tel, const std::string& cid,
                               const std::optional<Json>& captcha_data,
                               const std::optional<std::string>& login_session_id,
                               const std::optional<std::string>& buvid) {
  const std::string b = buvid ? *buvid : _generate_buvid();
  // Without an id from an earlier step a new one is made from the buvid and the current
  // milliseconds.
  const std::string session_id =
      login_session_id ? *login_session_id : md5_hex(b + std::to_string(now_ms()));
  Params form = {{"build", kBuild},
                 {"buvid", b},
                 {"c_locale", "zh_CN"},
                 {"channel", "master"},
                 {"cid", cid},
                 {"disable_rcmd", "0"},
                 {"local_id", b},
                 {"login_session_id", session_id},
                 {"mobi_app", "android_hd"},
                 {"platform", "android"},
                 {"s_locale", "zh_CN"},
                 {"statistics", kStatistics},
                 {"tel", tel},
                 {"ts", std::to_string(core_.rt.unix_time())}};
  if (captcha_data) add_captcha_fields(form, *captcha_data, /*only_non_empty=*/false);
  // Signing comes after the last field is in, because the form is posted just as it stands
  // afterwards.
  core_._app_sign(form);
  Json reply = _app_login_post("/x/passport-login/sms/send", form).first;
  const Json& data = member(reply, "data");

  std::string recaptcha_url = text_at(data, "recaptcha_url");
  // A captcha URL without a captcha_key means the SMS is waiting for a captcha. This is tested
  // before the code, so it also holds for a reply whose code is 0.
  if (!recaptcha_url.empty() && text_at(data, "captcha_key").empty())
    return {{"need_captcha", true},
            {"captcha_info", captcha_info_from_url(recaptcha_url)},
            {"login_session_id", session_id},
            {"buvid", b}};
  std::int64_t code = envelope_code(reply);
  // Here the captcha parameters are not taken from the reply but fetched with a separate request.
  if (code == -105) {
    std::optional<Json> info;
    // A thrown error is logged and a refused request gives no value; both then end in the same
    // BiliApiError below.
    try {
      info = _get_pre_captcha();
    } catch (const std::exception& e) {
      log_warning(std::string("captcha parameters unavailable: ") + e.what());
    }
    if (!info) throw BiliApiError("需要验证码但无法获取验证参数");
    return {{"need_captcha", true},
            {"captcha_info", *info},
            {"login_session_id", session_id},
            {"buvid", b}};
  }
  if (code != 0) {
    // Code 1003, for example, ends as "发送验证码失败: 验证码已发送，请稍后再试 (code=1003)".
    std::string text = mapped_text(code,
                                   {{-400, "请求错误"},
                                    {1002, "手机号格式错误"},
                                    {1003, "验证码已发送，请稍后再试"},
                                    {1025, "该手机号已被永久封禁"},
                                    {2400, "登录秘钥错误"},
                                    {2406, "验证极验服务出错"},
                                    {86203, "短信发送次数已达上限"}},
                                   reply);
    throw BiliApiError("发送验证码失败: " + text + " (code=" + std::to_string(code) + ")");
  }
  Json result = data.is_object() ? data : Json::object();
  // Set after the copy, so the ids really used in the form replace any the reply brought along.
  result["login_session_id"] = session_id;
  result["buvid"] = b;
  return result;
}

namespace {
// The dt field: 16 random letters and digits under the login key, Base64,
// then percent-encoded once (the form encodes it a second time).
std::optional<std::string> make_dt(const Runtime& rt, const std::string& pem) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string plain;
  while (plain.size() < 16) {
    std::uint64_t r = rt.random_u64();
    // Rejection keeps the draw uniform over the 62 characters.
    if (r >= UINT64_MAX - UINT64_MAX % kChars.size()) continue;
    // UINT64_MAX % 62 is 15, so the 16 highest values were rejected above and the count of those
    // left, 2^64 - 16, divides evenly by 62.
    plain += kChars[r % kChars.size()];
  }
  // A failure leaves the field out instead of stopping the login; the log gets only the error
  // text, not the random characters.
  try {
    return percent_encode_keep_slash(rsa_encrypt_base64(pem, plain));
  } catch (const std::exception& e) {
    log_warning(std::string("dt field left out: ") + e.what());
    return std::nullopt;
  }
}

// Adds the fields that the SMS and password logins share. One device id goes under two names, so
// both have to come from the same _generate_device_id call.
void add_device_fields(Params& form, const std::string& device_id, const char* from_pv,
                       const char* from_url) {
  form["bili_local_id"] = device_id;
  form["device"] = "phone";
  form["device_id"] = device_id;
  form["device_name"] = "android";
  form["device_platform"] = "Android14android";
  form["from_pv"] = from_pv;
  // Encoded once here and again with the form: the ":" becomes "%3A" and then "%253A", while the
  // slashes pass this first step unchanged.
  form["from_url"] = percent_encode_keep_slash(from_url);
}
}  // namespace

// Second step after send_sms_code: the captcha_key, session id and buvid should be those of that
// call. Without a buvid a new one is made, which then differs from the one the SMS was requested
// with.
Json LoginApi::login_by_sms(const std::string& tel, const std::string& cid,
                              const std::string& code, const std::string& captcha_key,
                              const std::optional<std::string>& login_session_id,
                              const std::optional<std::string>& buvid) {
  const std::string b = buvid ? *buvid : _generate_buvid();
  Params form = {{"build", kBuild},
                 {"buvid", b},
                 {"c_locale", "zh_CN"},
                 {"captcha_key", captcha_key},
                 {"channel", "master"},
                 {"cid", cid},
                 {"code", code},
                 {"disable_rcmd", "0"},
                 {"local_id", b},
                 {"mobi_app", "android_hd"},
                 {"platform", "android"},
                 {"s_locale", "zh_CN"},
                 {"statistics", kStatistics},
                 {"tel", tel},
                 {"ts", std::to_string(core_.rt.unix_time())}};
  add_device_fields(form, _generate_device_id(), "main.my-information.my-login.0.click",
                    kSmsLoginFrom);
  // The SMS token belongs to the session that asked for it.
  if (login_session_id && !login_session_id->empty()) form["login_session_id"] = *login_session_id;
  // The key serves only the dt field here, so a failed fetch is logged and the login goes on
  // without it; login_by_password cannot do without the key and stops.
  try {
    Json key = get_login_key();
    if (auto dt = make_dt(core_.rt, text_at(key, "key"))) form["dt"] = *dt;
  } catch (const std::exception& e) {
    log_warning(std::string("dt field left out: ") + e.what());
  }
  core_._app_sign(form);
  auto [reply, cookies] = _app_login_post("/x/passport-login/login/sms", form);
  std::int64_t rc = envelope_code(reply);
  if (rc != 0)
    throw BiliApiError("登录失败: " +
                       mapped_text(rc, {{-400, "请求错误"}, {1006, "验证码错误"}, {1007, "验证码已过期"}},
                                   reply));
  // Reached only with code 0, so a refused login leaves the stored cookies as they were.
  return _store_login_cookies(member(reply, "data"), cookies);
}

// Ends in a captcha request, a risk verification or a finished login; the caller tells them apart
// by need_captcha and need_risk_verify. Only the finished login stores cookies.
Json LoginApi::login_by_password(const std::string& username, const std::string& password,
                                   const std::optional<Json>& captcha_data,
                                   const std::optional<std::string>& buvid) {
  const std::string b = buvid ? *buvid : _generate_buvid();
  Json key = get_login_key();
  std::string salt = text_at(key, "hash");
  std::string pem = text_at(key, "key");
  if (salt.empty() || pem.empty()) throw BiliApiError("获取加密密钥失败");
  std::string encrypted;
  try {
    // The salt goes in front of the password and both share the room of one RSA block. PKCS#1 v1.5
    // takes 11 bytes, so a 1024-bit key leaves 128 - 11 = 117 bytes; longer input throws and is
    // reported as a key failure.
    encrypted = rsa_encrypt_base64(pem, salt + password);
  } catch (const std::exception& e) {
    log_warning(std::string("password encryption failed: ") + e.what());
    throw BiliApiError("获取加密密钥失败");
  }
  Params form = {{"build", kBuild},
                 {"buvid", b},
                 {"c_locale", "zh_CN"},
                 {"channel", "master"},
                 {"disable_rcmd", "0"},
                 {"local_id", b},
                 {"mobi_app", "android_hd"},
                 {"password", encrypted},
                 {"permission", "ALL"},
                 {"platform", "android"},
                 {"s_locale", "zh_CN"},
                 {"statistics", kStatistics},
                 {"ts", std::to_string(core_.rt.unix_time())},
                 {"username", username}};
  add_device_fields(form, _generate_device_id(), "main.homepage.avatar-nologin.all.click",
                    kPasswordLoginFrom);
  // Uses the key already fetched for the password, so no second request is needed.
  if (auto dt = make_dt(core_.rt, pem)) form["dt"] = *dt;
  if (captcha_data) add_captcha_fields(form, *captcha_data, /*only_non_empty=*/true);
  core_._app_sign(form);
  auto [reply, cookies] = _app_login_post("/x/passport-login/oauth2/login", form);
  const Json& data = member(reply, "data");
  std::int64_t code = envelope_code(reply);
  if (code == -105) {
    // The captcha parameters are in the query of data.url; without a URL there is nothing to
    // solve, so the login fails.
    std::string url = text_at(data, "url");
    if (url.empty()) throw BiliApiError("需要验证码但未返回验证信息");
    return {{"need_captcha", true}, {"captcha_info", captcha_info_from_url(url)}, {"buvid", b}};
  }
  if (code != 0)
    throw BiliApiError("登录失败: " + mapped_text(code,
                                                  {{-400, "请求错误"},
                                                   {-629, "账号或密码错误"},
                                                   {-653, "用户名或密码不能为空"},
                                                   {-662, "提交超时，请重新提交"},
                                                   {-2001, "缺少必要参数"},
                                                   {86000, "RSA解密失败"}},
                                                  reply));
  // Code 0 alone is no login: status 2 asks for a phone verification first. The values the
  // safe_center calls need are read from the query of the URL, and no cookies are stored yet.
  if (int_at(data, "status") == 2) {
    std::string url = text_at(data, "url");
    std::string message = text_at(data, "message");
    return {{"need_risk_verify", true},
            {"message", message.empty() ? "需要手机验证" : message},
            {"url", url},
            {"tmp_token", url_query_value(url, "tmp_token")},
            {"request_id", url_query_value(url, "request_id")},
            {"source", url_query_value(url, "source")}};
  }
  return _store_login_cookies(data, cookies);
}

// The tmp_token from login_by_password is sent under the name tmp_code, here and in the two SMS
// calls below.
Json LoginApi::safe_center_get_info(const std::string& tmp_token) {
  auto [reply, status] = core_._get_json_with_retry(url_of(Host::Passport, "/x/safecenter/user/info"),
                                              {{"tmp_code", tmp_token}});
  return _payload(std::move(reply), "获取账户信息");
}

// Posts to the path that _get_pre_captcha reads with GET, and returns the data with the service's
// own field names rather than gt, challenge and token.
Json LoginApi::pre_capture() {
  auto [reply, status] = core_._post_json_with_retry(url_of(Host::Passport, "/x/safecenter/captcha/pre"));
  return _payload(std::move(reply), "获取验证码参数");
}

// Unlike the app-style logins, the safe-center calls go through the client's shared request path
// and add a Referer given by the caller. Empty captcha fields are left out before signing.
Json LoginApi::safe_center_sms_code(const std::string& tmp_token, const Json& captcha_data,
                                      const std::string& referer_url) {
  Params form = {{"disable_rcmd", "0"}, {"sms_type", "loginTelCheck"}, {"tmp_code", tmp_token}};
  add_captcha_fields(form, captcha_data, /*only_non_empty=*/true);
  core_._app_sign(form);
  auto [reply, status] = core_._post_json_with_retry(url_of(Host::Passport, "/x/safecenter/common/sms/send"),
                                               form, std::nullopt, {{"Referer", referer_url}});
  return _payload(std::move(reply), "发送短信");
}

// tmp_code, request_id and source are the values login_by_password took from the risk URL, and
// they have to come from the same login attempt.
Json LoginApi::safe_center_sms_verify(const std::string& code, const std::string& tmp_code,
                                        const std::string& request_id, const std::string& source,
                                        const std::string& captcha_key,
                                        const std::string& referer_url) {
  Params form = {{"type", "loginTelCheck"}, {"code", code},     {"tmp_code", tmp_code},
                 {"request_id", request_id}, {"source", source}, {"captcha_key", captcha_key}};
  core_._app_sign(form);
  auto [reply, status] = core_._post_json_with_retry(url_of(Host::Passport, "/x/safecenter/login/tel/verify"),
                                               form, std::nullopt, {{"Referer", referer_url}});
  return _payload(std::move(reply), "验证");
}

// Trades an authorization code for the login and stores its cookies like the other logins. It
// makes its own buvid, as no earlier one can be passed in, and sends the shorter header set.
Json LoginApi::oauth2_access_token(const std::string& code) {
  const std::string b = _generate_buvid();
  Params form = {{"appkey", core_.APP_KEY},
                 {"build", kBuild},
                 {"buvid", b},
                 {"code", code},
                 {"disable_rcmd", "0"},
                 {"grant_type", "authorization_code"},
                 {"local_id", b},
                 {"mobi_app", "android_hd"},
                 {"platform", "android"},
                 {"ts", std::to_string(core_.rt.unix_time())}};
  core_._app_sign(form);
  auto [reply, cookies] =
      _app_login_post("/x/passport-login/oauth2/access_token", form, /*full_headers=*/false);
  if (envelope_code(reply) != 0) {
    std::string m = reply_message(reply);
    throw BiliApiError("获取access_token失败: " + (m.empty() ? std::string("未知错误") : m));
  }
  return _store_login_cookies(member(reply, "data"), cookies);
}

// Gives no value when the service answers with an error code. A field missing from a good reply
// becomes an empty string, so a present result does not prove that all three parameters are there.
std::optional<Json> LoginApi::_get_pre_captcha() {
  auto [reply, status] = core_._get_json_with_retry(url_of(Host::Passport, "/x/safecenter/captcha/pre"));
  if (envelope_code(reply) != 0) return std::nullopt;
  const Json& data = member(reply, "data");
  return Json{{"gt", text_at(data, "gee_gt")},
              {"challenge", text_at(data, "gee_challenge")},
              {"token", text_at(data, "recaptcha_token")}};
}

}  // namespace vorlent::service
