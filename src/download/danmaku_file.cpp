/*
 * Fetches one danmaku document over HTTP and returns it as UTF-8. The reply's headers create the
 * decoder before the first piece of body reaches it, each piece is unpacked as it arrives, and
 * only after the decoder has finished is the whole text converted. Transport, status and unpacking
 * failures leave as DownloadError.
 */
#include "download/danmaku_file.h"

#include "download/danmaku_body.h"
#include "download/download_engine.h"
#include "download/download_error.h"
#include "service/network_config.h"

namespace vorlent::download {

std::string download_danmaku(service::HttpSession& session, std::int64_t cid) {
  service::HttpRequest req;
  req.url = service::url_of(service::Host::Comment, "/" + std::to_string(cid) + ".xml");
  req.headers = {{"User-Agent", kStreamUserAgent},
                 {"Referer", service::host_url(service::Host::MainSite)}};
  req.use_jar = false;
  req.timeout_seconds = 30;
  // Unpacked here, by the headers and by the first bytes: the comment host
  // also sends compressed bodies that it does not label.
  req.decode_content = false;
  long status = 0;
  std::string xml;
  std::unique_ptr<service::BodyDecoder> body;
  req.on_response = [&](long code, const service::Headers& headers) {
    status = code;
    if (status >= 400) return false;
    body = danmaku_body_decoder(headers, xml);
    return true;
  };
  req.on_data = [&](const char* data, size_t size) { return body->feed(data, size); };
  service::HttpResponse response;
  try {
    response = session.send(req);
  } catch (const service::HttpError& e) {
    // A reply refused in on_response can also surface as an exception from send, so the status is
    // looked at first, then the decoder's own failure, and the transport's text last.
    if (status >= 400) throw DownloadError("获取弹幕失败: HTTP " + std::to_string(status));
    if (body && body->failure() != service::BodyDecoder::Failure::None) throw_danmaku_failure(*body);
    throw DownloadError(std::string("获取弹幕失败: ") + e.what());
  }
  if (response.status >= 400) throw DownloadError("获取弹幕失败: HTTP " + std::to_string(response.status));
  // A reply without a body never reached on_response.
  if (!body) return {};
  // Catches a compressed body that ended early, which feed alone cannot tell from one still
  // arriving.
  if (!body->finish()) throw_danmaku_failure(*body);
  return danmaku_bytes_to_utf8(xml);
}

std::string download_danmaku(std::int64_t cid) {
  service::HttpSession session({}, /*with_jar=*/false);
  return download_danmaku(session, cid);
}

}  // namespace vorlent::download
