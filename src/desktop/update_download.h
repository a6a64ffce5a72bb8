#pragma once
// The update archive's download: four attempts with pauses, 128 KiB chunks
// written to update.zip with a cancel check before each, the progress and
// size texts, and the hash checks. Runs on the download thread; every status
// and gauge change goes out through the callbacks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/updater.h"
#include "service/network_config.h"

namespace vorlent::desktop {

inline constexpr int kMaxRetries = 3;
inline constexpr int kRetryDelaySeconds = 2;
inline constexpr std::size_t kDownloadChunkBytes = 128 * 1024;
inline constexpr std::size_t kHashReadBytes = 64 * 1024;
// Nothing the program ships comes near this; a larger body is refused.
inline constexpr std::int64_t kMaxArchiveBytes = 2LL * 1024 * 1024 * 1024;

struct DownloadHooks {
  std::function<void(const std::string&)> set_status;
  std::function<void(int)> set_progress;
  // The user confirmed cancelling.
  std::function<bool()> cancelled;
  // Pauses go through here so that tests need not wait them out.
  std::function<void(double seconds)> sleep;
};

enum class DownloadEnd { Success, Failure, Cancelled };

struct DownloadResult {
  DownloadEnd end = DownloadEnd::Failure;
  std::string failure_text;        // Failure
  std::filesystem::path archive;   // Success
};

// The size text: "未知大小", "<n> B", "<x.y> KB" or "<x.y> MB".
std::string format_size(std::int64_t total);
// Gauge value after `downloaded` bytes.
int download_progress(std::int64_t downloaded, std::int64_t total);
// The status line for that value.
std::string download_status(std::int64_t downloaded, std::int64_t total);

// Lower-case hexadecimal hashes of a file read kHashReadBytes at a time.
std::string file_md5_hex(const std::filesystem::path& file);
std::string file_sha256_hex(const std::filesystem::path& file);

// Downloads config.download_url to dir/update.zip.
DownloadResult download_update(const UpdateConfig& config, const std::filesystem::path& dir,
                               const service::NetworkConfig& network, const DownloadHooks& hooks);

}  // namespace vorlent::desktop
