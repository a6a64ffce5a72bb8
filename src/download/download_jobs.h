#pragma once
// The download jobs as they run on their worker: one video, one audio file,
// a batch of rows and a batch of pages. They block their caller, talk to the
// service through the client, and report through plain callbacks that the
// progress windows queue for the GUI thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/download_engine.h"
#include "service/json.h"

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::download {

using service::Json;

enum class JobBoxKind { Information, Warning, Error };

// What every job needs besides its parameters.
struct JobContext {
  std::shared_ptr<service::BiliClient> client;
  DownloadEnv env;
  CancelCheck cancelled;
  // Looks for ffmpeg (its box shows on its own); the command, or nothing.
  std::function<std::optional<std::string>()> find_ffmpeg;
  // Queues a message box for the GUI thread.
  std::function<void(const std::string& text, const std::string& title, JobBoxKind)> box;
  // The "bili_download" folder; empty: download_work_folder().
  std::filesystem::path work_root;
  // The danmaku document of a cid; empty: fetched through env.session.
  std::function<std::string(std::int64_t cid)> fetch_danmaku;

  bool is_cancelled() const { return cancelled && cancelled(); }
};

struct JobOutcome {
  bool success = false;
  bool cancelled = false;
  std::string message;  // why it failed
  std::filesystem::path output;
};

// ---- one video ---------------------------------------------------------
struct VideoJob {
  std::string bvid;
  std::int64_t aid = 0;
  std::string title;  // the download title
  std::int64_t qn = 80;
  std::string save_dir;
  bool merge_danmaku = false;
  std::int64_t audio_qn = 30280;
  std::optional<std::int64_t> cid;      // a page's own cid
  std::optional<std::int64_t> row_cid;  // the cid the row carried
};

struct VideoReport {
  std::function<void(const std::string&)> status;
  std::function<void(double)> video_progress;
  std::function<void(double)> audio_progress;
  // A part that failed while the job goes on (the danmaku track): an
  // outcome, not a step; `status` when not given.
  std::function<void(const std::string&)> part_failed = nullptr;
};

JobOutcome run_video_job(const VideoJob& job, const JobContext& ctx, const VideoReport& report);

// ---- one audio file ----------------------------------------------------
struct AudioJob {
  std::string bvid;
  std::int64_t aid = 0;
  std::string title;
  std::int64_t audio_qn = 30280;
  std::string save_dir;
  std::optional<std::int64_t> cid;
  std::optional<std::int64_t> row_cid;
  std::int64_t unix_time = 0;  // for a title with nothing left
};

struct AudioReport {
  std::function<void(const std::string&)> status;
  std::function<void(double)> progress;
};

JobOutcome run_audio_job(const AudioJob& job, const JobContext& ctx, const AudioReport& report);

// The remux of a downloaded audio stream into an MP4 audio file.
std::vector<std::string> audio_remux_args(const std::string& ffmpeg,
                                          const std::filesystem::path& work,
                                          const std::filesystem::path& target);

// ---- batches -----------------------------------------------------------
struct BatchReport {
  std::function<void(int current, const std::string& detail)> progress;
  // The detail line of an item's outcome; `progress` when not given.
  std::function<void(int current, const std::string& detail)> item_done;
  std::function<void(const std::string&)> status;
  std::function<void(double percent, const std::string& filename)> file_progress;
  std::function<void()> reset_file_progress;

  void done(int current, const std::string& detail) const {
    if (item_done) item_done(current, detail);
    else if (progress) progress(current, detail);
  }
};

struct BatchOutcome {
  bool cancelled = false;
  int success_count = 0;
  int failed_count = 0;
  std::vector<std::string> failed;
};

struct BatchJob {
  std::vector<Json> rows;
  std::int64_t qn = 64;
  std::string save_dir;
  bool merge_danmaku = false;
  std::int64_t audio_qn = 30280;
  std::int64_t unix_time = 0;
};

// Rows as videos, rows as audio files, and the pages of one video (as
// videos or audio files) named after `video_title`.
BatchOutcome run_video_batch(const BatchJob& job, const JobContext& ctx, const BatchReport& report);
BatchOutcome run_audio_batch(const BatchJob& job, const JobContext& ctx, const BatchReport& report);
BatchOutcome run_parts_batch(const BatchJob& job, const std::string& video_title, bool audio_only,
                             const JobContext& ctx, const BatchReport& report);

}  // namespace vorlent::download
