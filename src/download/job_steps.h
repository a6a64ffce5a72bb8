#pragma once
// The steps the download jobs share (download_jobs.cpp, download_batches.cpp):
// the job's work folder, the part's cid and danmaku, keeping or dropping a
// stream, and the audio remux.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "download/download_jobs.h"

namespace vorlent::download::job_steps {

namespace fs = std::filesystem;

// A job's own work folder inside "bili_download", removed with everything
// in it unless kept (no ffmpeg: the streams stay for a manual merge).
class JobFolder {
 public:
  explicit JobFolder(const JobContext& ctx);
  ~JobFolder();
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  void keep() { keep_ = true; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
  bool keep_ = false;
};

// The cid of the video's first page, or of page `page`; errors give none.
std::optional<std::int64_t> lookup_cid(const JobContext& ctx, const std::string& bvid,
                                       std::int64_t aid, std::optional<std::int64_t> page);
std::string fetch_danmaku(const JobContext& ctx, std::int64_t cid);
void remove_quietly(const fs::path& p);
// Moves the stream to its target unchanged; errors only logged.
void move_unchanged(const fs::path& work, const fs::path& target);
bool usable(const Json& list);
// A percentage as a whole number.
std::string whole(double p);
void log_choice(const char* what, std::int64_t asked, const Json* chosen);

struct RemuxResult {
  bool converted = false;
  bool failed = false;  // ffmpeg ran and refused
  std::string errors;
};

// The audio remux into a work name renamed over the target after exit 0;
// any other outcome leaves the stream where it was.
RemuxResult remux_audio(const std::string& ffmpeg, const fs::path& work, const fs::path& target);
// The stream at `work` as `target`: remuxed where ffmpeg is found, else (no
// ffmpeg, one that could not run or that refused) as it came, so that the
// download is never lost. ffmpeg's errors when it refused.
std::optional<std::string> convert_audio_or_keep(const JobContext& ctx, const fs::path& work,
                                                 const fs::path& target);

}  // namespace vorlent::download::job_steps
