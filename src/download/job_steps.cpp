/*
 * Supplies the steps that download jobs put together: a temporary folder tied to an object's
 * lifetime, the cid and danmaku lookups, and the audio remux with its fallback. A stream is
 * fetched under a work name and reaches its target by a rename, either after ffmpeg has rewritten
 * it or as it came. Failures in the optional steps are logged or returned, so they need not end a
 * job.
 */
#include "download/job_steps.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "download/danmaku_file.h"
#include "download/download_error.h"
#include "download/download_rules.h"
#include "download/file_names.h"
#include "download/media_merge.h"
#include "download/work_folder.h"
#include "platform/process.h"
#include "service/bili_api.h"

namespace vorlent::download::job_steps {

using service::given_bvid;
using service::given_id;
using service::int_at;

JobFolder::JobFolder(const JobContext& ctx) {
  fs::path root = ctx.work_root.empty() ? download_work_folder() : download_work_folder(ctx.work_root);
  path_ = make_job_folder(root);
}

// The error_code form keeps a failed cleanup from throwing out of the destructor. Call keep()
// before the object goes out of scope if the streams must stay.
JobFolder::~JobFolder() {
  if (keep_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::optional<std::int64_t> lookup_cid(const JobContext& ctx, const std::string& bvid,
                                       std::int64_t aid, std::optional<std::int64_t> page) {
  try {
    Json view = ctx.client->get_video_info(given_bvid(bvid), given_id(aid));
    // Without a page number the first page counts.
    return page ? page_cid(view, *page) : first_page_cid(view);
  } catch (const std::exception& e) {
    log_warning(std::string("video information for the download unavailable: ") + e.what());
    return std::nullopt;
  }
}

std::string fetch_danmaku(const JobContext& ctx, std::int64_t cid) {
  // A fetcher set in the context takes precedence, and the session is then not touched.
  if (ctx.fetch_danmaku) return ctx.fetch_danmaku(cid);
  return download_danmaku(*ctx.env.session, cid);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void move_unchanged(const fs::path& work, const fs::path& target) {
  if (::rename(work.c_str(), target.c_str()) != 0)
    log_warning(std::string("could not keep the audio stream: ") + std::strerror(errno));
}

bool usable(const Json& list) { return list.is_array() && !list.empty(); }

std::string whole(double p) {
  char buf[16];
  // NaN and infinity print as "0"; 42.6 prints as "43".
  std::snprintf(buf, sizeof buf, "%.0f", std::isfinite(p) ? p : 0.0);
  return buf;
}

void log_choice(const char* what, std::int64_t asked, const Json* chosen) {
  log_info(std::string("download ") + what + ": asked " + std::to_string(asked) + ", chose " +
           std::to_string(chosen ? int_at(*chosen, "id") : 0));
}

RemuxResult remux_audio(const std::string& ffmpeg, const fs::path& work, const fs::path& target) {
  RemuxResult r;
  // Built from the target's full name, so the remux lies in the same folder and the rename below
  // stays within one file system: a.m4a is written as a.m4a.remux.m4a.
  fs::path remux_work = target.string() + ".remux.m4a";
  auto run = platform::run_program(audio_remux_args(ffmpeg, work, remux_work), 0, 64 * 1024);
  // Thrown before the stream at `work` is touched, so the caller can still move it.
  if (!run.started()) throw DownloadError(std::strerror(run.start_error));
  if (run.succeeded() && ::rename(remux_work.c_str(), target.c_str()) == 0) {
    remove_quietly(work);
    r.converted = true;
    return r;
  }
  remove_quietly(remux_work);
  // Reached after a non-successful run and also when the finished remux could not be renamed;
  // `work` is still in place either way.
  r.failed = true;
  r.errors = utf8_dropping_invalid(run.errors);
  return r;
}

std::optional<std::string> convert_audio_or_keep(const JobContext& ctx, const fs::path& work,
                                                 const fs::path& target) {
  std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
  if (!ffmpeg) {
    move_unchanged(work, target);
    return std::nullopt;
  }
  try {
    RemuxResult r = remux_audio(*ffmpeg, work, target);
    // Success, a missing ffmpeg and one that could not start all return nothing; text comes back
    // only for a failed remux.
    if (!r.failed) return std::nullopt;
    move_unchanged(work, target);
    return r.errors;
  } catch (const std::exception& e) {
    log_warning(std::string("audio remux could not run: ") + e.what());
    move_unchanged(work, target);
    return std::nullopt;
  }
}

}  // namespace vorlent::download::job_steps
