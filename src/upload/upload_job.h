#pragma once
// The upload itself, without a window: the cover, each file in chunks, the
// submission, with pause and cancel read from two flags. The window passes
// in how it shows the progress; every callback may run on any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "upload/form_rules.h"

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::upload {

// Written by the window's thread only; read by the worker and the chunk
// threads.
struct UploadFlags {
  std::atomic<bool> paused{false};
  std::atomic<bool> cancelled{false};
};

struct UploadEvents {
  std::function<void(const std::string& line)> log;
  std::function<void(int percent, const std::string& label)> overall;
  std::function<void(int percent, const std::string& label)> current;
  std::function<void(const std::string& text)> speak;
  // How the paused progress report waits between looks at the flags.
  std::function<void(double seconds)> sleep;
};

struct UploadOutcome {
  enum class Kind { Submitted, Cancelled, Failed } kind = Kind::Failed;
  std::string bvid;
  std::int64_t aid = 0;
  std::string error;  // for Failed
};

// Runs on the upload worker; never throws.
UploadOutcome run_upload(service::BiliClient& client, const UploadRecord& record,
                         const UploadFlags& flags, const UploadEvents& events);

// (i - 1) / n * 80 + 10 for file i of n, whole percent.
int overall_percent(int i, int n);
// "1分0秒", or "计算中..." without a speed.
std::string remaining_text(std::int64_t uploaded, std::int64_t total, double speed);
// "2.50MB/s", "0.00MB/s" without a speed.
std::string speed_text(double speed);
// "上传: name | 速度: ... | 剩余: ...".
std::string progress_label(const std::string& name, std::int64_t uploaded, std::int64_t total,
                           double speed);
int progress_percent(std::int64_t uploaded, std::int64_t total);

// The text with every occurrence of the given secrets replaced by "***".
std::string mask_secrets(std::string text, const std::vector<std::string>& secrets);

// The problem that keeps a video file from being uploaded, empty when none.
std::string video_file_problem(const std::string& path);

}  // namespace vorlent::upload
