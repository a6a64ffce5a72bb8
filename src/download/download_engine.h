#pragma once
// Fetching stream files to disk: one file with progress, cancel and retries,
// and the video and audio stream of a DASH pair side by side. Every call
// blocks its caller and touches no window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "service/http_session.h"
#include "service/network_config.h"
#include "service/runtime.h"

namespace vorlent::download {

using ProgressCallback = std::function<void(double percent)>;
using DashProgressCallback = std::function<void(double total, double video, double audio)>;
// Must be safe to call from any thread. The DASH pair's stream threads may
// still call it after a cancel has returned, so it reads shared state it
// owns (a shared atomic flag), never the caller's stack.
using CancelCheck = std::function<bool()>;

inline constexpr size_t kBlockSize = 65536;

// What a download talks through: a session without a cookie jar whose
// default headers are the stream headers, the pauses of the retry schedule,
// and the limits that fail a stalled try.
struct DownloadEnv {
  std::shared_ptr<service::HttpSession> session;
  service::Runtime runtime;
  double connect_timeout_seconds = 15;
  long low_speed_bytes = 1024;  // slower than this ...
  long low_speed_seconds = 30;  // ... for this long fails the try
  // Where no length tells when the body ends (chunked, or content-encoded and
  // decoded), more than this is not a stream file: the download is refused.
  std::int64_t unknown_length_cap = std::int64_t{4} << 30;
};

// A content-encoded reply may decode to at most this many times the bytes it
// declares; media hardly compresses, so more is a decompression bomb.
inline constexpr std::int64_t kMaxDecodedRatio = 32;

// The stream request headers: User-Agent, Referer of the main site,
// Connection; Accept-Encoding is offered, and the reply decoded, by the
// session.
service::Headers stream_headers();
inline constexpr const char* kStreamAcceptEncoding = "gzip, deflate, br";
inline constexpr const char* kStreamUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

DownloadEnv make_download_env(std::shared_ptr<const service::NetworkConfig> config = nullptr,
                              service::Runtime runtime = service::Runtime::real());

// The progress rule: whether a block that brought `received` of `announced`
// bytes is reported. Never for an unknown length (0).
bool progress_reports(std::int64_t received, std::int64_t announced);
double progress_percent(std::int64_t received, std::int64_t announced);

// True when `output_path` holds the whole file. Fails quietly (false) on any
// network, HTTP or file error, and on a reply whose end cannot be known
// (HTTP/1 without length or chunks) or that passes its cap; only http(s)
// URLs are fetched. `failure`, when given, gets why the last try failed in
// the user's words ("连接超时", a TLS failure, "HTTP 403"); it is empty
// when the file came short (a reply cut off, undecodable or over its cap)
// and after a cancel.
bool download_file_with_progress(const DownloadEnv& env, const std::string& url,
                                 const std::filesystem::path& output_path,
                                 const ProgressCallback& progress_callback = nullptr,
                                 const CancelCheck& cancel_check = nullptr, int max_retries = 3,
                                 std::string* failure = nullptr);

// Why each stream of a DASH pair failed, as `failure` above.
struct DashFailures {
  std::string video;
  std::string audio;
};

// (video succeeded, audio succeeded). Progress is (mean, video, audio) on the
// calling thread; a cancel returns at once with the flags as they stand.
std::pair<bool, bool> download_dash_streams_parallel(
    const DownloadEnv& env, const std::string& video_url, const std::string& audio_url,
    const std::filesystem::path& video_temp, const std::filesystem::path& audio_temp,
    const DashProgressCallback& progress_callback = nullptr,
    const CancelCheck& cancel_check = nullptr, int max_retries = 3,
    DashFailures* failures = nullptr);

// Whether a download into this output is running in this process.
bool output_in_use(const std::filesystem::path& output_path);

// Scheme, host and path of a URL: what a log line may show of a signed
// stream address.
std::string url_for_log(const std::string& url);

}  // namespace vorlent::download
