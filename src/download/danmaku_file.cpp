#include "download/danmaku_file.h"

#include "common/file_store.h"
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
  // Unpacked here, by the header and by the first bytes: the comment host
  // also sends compressed bodies that it does not label.
  req.decode_content = false;
  std::string body;
  bool too_large = false;
  req.on_data = [&](const char* data, size_t size) {
    if (body.size() + size > kMaxDanmakuBytes) {
      too_large = true;
      return false;
    }
    body.append(data, size);
    return true;
  };
  service::HttpResponse response;
  try {
    response = session.send(req);
  } catch (const service::HttpError& e) {
    if (too_large) throw DownloadError("弹幕数据过大");
    throw DownloadError(std::string("获取弹幕失败: ") + e.what());
  }
  if (response.status >= 400) throw DownloadError("获取弹幕失败: HTTP " + std::to_string(response.status));
  const std::string* encoding = response.header("Content-Encoding");
  return decode_danmaku_body(body, encoding ? *encoding : std::string());
}

std::string download_danmaku(std::int64_t cid) {
  service::HttpSession session({}, /*with_jar=*/false);
  return download_danmaku(session, cid);
}

void convert_danmaku_to_ass(std::string_view xml_content, const std::filesystem::path& output_path,
                            int video_width, int video_height) {
  std::string text = danmaku_to_ass_text(xml_content, video_width, video_height);
  if (!write_file_atomically(output_path, text, 0644))
    throw DownloadError("写入字幕文件失败: " + output_path.string());
}

}  // namespace vorlent::download
