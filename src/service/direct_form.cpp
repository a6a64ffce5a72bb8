#include "service/direct_form.h"

namespace vorlent::service::detail {

Json post_form_once(HttpSession& sess, const std::string& url, const FormFields& fields,
                    const Headers& headers, double timeout_seconds) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = headers;
  req.timeout_seconds = timeout_seconds;
  for (const auto& [name, value] : fields) {
    if (!req.body.empty()) req.body += '&';
    req.body += form_encode(name) + "=" + form_encode(value);
  }
  req.content_type = "application/x-www-form-urlencoded";
  HttpResponse res = sess.send(req);
  Json j = parse_json(res.body);
  if (j.is_discarded())
    throw JsonParseError("POST " + url_host(url) + ", HTTP " + std::to_string(res.status));
  return j;
}

Json post_form_once(HttpSession& sess, const std::string& url, const Params& form,
                    const Headers& headers, double timeout_seconds) {
  FormFields fields;
  for (const auto& [name, value] : form) fields.emplace_back(name, param_text(value));
  return post_form_once(sess, url, fields, headers, timeout_seconds);
}

std::string session_user_agent(const HttpSession& sess) {
  Headers defaults = sess.default_headers();
  const std::string* ua = find_header(defaults, "User-Agent");
  return ua ? *ua : std::string(kDefaultUserAgent);
}

std::int64_t reply_code(const Json& reply) {
  const Json& c = member(reply, "code");
  return c.is_number() ? as_int(c, -1) : -1;
}

}  // namespace vorlent::service::detail
