#pragma once
// A chat picture fetched to a temporary ".jpg" file. The address comes from
// another user's message: only http(s) is fetched, without the service's
// cookies, over verified TLS, with a size cap.
#include <filesystem>
#include <memory>
#include <string>

#include "service/network_config.h"

namespace vorlent::social {

// Far above any chat picture.
inline constexpr std::size_t kMaxPictureBytes = 32u * 1024 * 1024;

// Deletes its file when it goes out of scope unless released.
class TempPicture {
 public:
  explicit TempPicture(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempPicture();
  TempPicture(const TempPicture&) = delete;
  TempPicture& operator=(const TempPicture&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Fetches `url` into a new file of the temporary folder (made exclusively,
// mode 0600). Throws std::runtime_error with the reason; no file is left
// behind then.
std::shared_ptr<TempPicture> fetch_picture(const std::string& url,
                                           std::shared_ptr<const service::NetworkConfig> config);

}  // namespace vorlent::social
