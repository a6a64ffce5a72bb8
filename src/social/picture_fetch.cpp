/*
 * Downloads one chat picture over HTTP into a new temporary file and hands it back as a shared
 * TempPicture. The address is checked before a session exists, the reply body is held whole in
 * memory, and only status 200 leads to a file being made. Failures are thrown, and the file goes
 * when the last holder lets go of the TempPicture.
 */
#include "social/picture_fetch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "service/http_session.h"
#include "social/text_cuts.h"

namespace vorlent::social {

TempPicture::~TempPicture() {
  // The error_code form reports a failure instead of throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

namespace {

bool is_web_address(const std::string& url) {
  std::string lower = ascii_lower(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

std::shared_ptr<TempPicture> fetch_picture(const std::string& url,
                                           std::shared_ptr<const service::NetworkConfig> config) {
  if (!is_web_address(url)) throw std::runtime_error("只能打开 http 或 https 图片地址");
  if (!config) config = service::NetworkConfig::defaults();
  service::HttpSession session({}, /*with_jar=*/false, config);
  session.set_max_body_bytes(kMaxPictureBytes);
  service::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36"},
                     {"Referer", service::host_url(service::Host::MessageSite) + "/"}};
  request.timeout_seconds = 10;
  request.use_jar = false;
  service::HttpResponse response = session.send(request);
  if (response.status != 200) throw std::runtime_error("HTTP " + std::to_string(response.status));

  // mkstemps replaces the six X's in place; its argument 4 is the length of the ".jpg" after them.
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlent-picture-XXXXXX.jpg").string();
  // mkstemps opens with O_EXCL and mode 0600.
  int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) throw std::runtime_error("无法创建临时文件");
  // From here on the file has an owner, so a throw below also deletes it.
  auto file = std::make_shared<TempPicture>(pattern);
  const char* p = response.body.data();
  std::size_t left = response.body.size();
  while (left > 0) {
    // write may take fewer bytes than asked for, so the loop moves on by what was taken.
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("写入临时文件失败");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some write errors show up only at close, so its result counts too.
  if (::close(fd) != 0) throw std::runtime_error("写入临时文件失败");
  return file;
}

}  // namespace vorlent::social
