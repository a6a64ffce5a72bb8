#include "download/download_jobs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "download/danmaku_ass.h"
#include "download/danmaku_file.h"
#include "download/download_error.h"
#include "download/download_rules.h"
#include "download/file_names.h"
#include "download/media_merge.h"
#include "download/work_folder.h"
#include "platform/process.h"
#include "service/bili_api.h"

namespace vorlent::download {

namespace fs = std::filesystem;
using service::int_at;
using service::member;
using service::text_at;

namespace {

using service::given_bvid;
using service::given_id;

// A job's own work folder inside "bili_download", removed with everything
// in it unless kept (no ffmpeg: the streams stay for a manual merge).
class JobFolder {
 public:
  explicit JobFolder(const JobContext& ctx) {
    fs::path root = ctx.work_root.empty() ? download_work_folder() : download_work_folder(ctx.work_root);
    path_ = make_job_folder(root);
  }
  ~JobFolder() {
    if (keep_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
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
                                       std::int64_t aid, std::optional<std::int64_t> page) {
  try {
    Json view = ctx.client->get_video_info(given_bvid(bvid), given_id(aid));
    return page ? page_cid(view, *page) : first_page_cid(view);
  } catch (const std::exception& e) {
    log_warning(std::string("video information for the download unavailable: ") + e.what());
    return std::nullopt;
  }
}

std::string fetch_danmaku(const JobContext& ctx, std::int64_t cid) {
  if (ctx.fetch_danmaku) return ctx.fetch_danmaku(cid);
  return download_danmaku(*ctx.env.session, cid);
}

void pause_seconds(const JobContext& ctx, double s) {
  if (ctx.env.runtime.sleep) ctx.env.runtime.sleep(s);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Moves the stream to its target unchanged; errors only logged.
void move_unchanged(const fs::path& work, const fs::path& target) {
  if (::rename(work.c_str(), target.c_str()) != 0)
    log_warning(std::string("could not keep the audio stream: ") + std::strerror(errno));
}

bool usable(const Json& list) { return list.is_array() && !list.empty(); }

std::string whole(double p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f", std::isfinite(p) ? p : 0.0);
  return buf;
}

std::string segment_reason(size_t n) {
  return "视频下载失败: 该视频分为 " + std::to_string(n) + " 段，只能下载单段的文件";
}

void log_choice(const char* what, std::int64_t asked, const Json* chosen) {
  log_info(std::string("download ") + what + ": asked " + std::to_string(asked) + ", chose " +
           std::to_string(chosen ? int_at(*chosen, "id") : 0));
}

struct RemuxResult {
  bool converted = false;
  bool failed = false;  // ffmpeg ran and refused
  std::string errors;
};

// The audio remux into a work name renamed over the target after exit 0;
// any other outcome leaves the stream where it was.
RemuxResult remux_audio(const std::string& ffmpeg, const fs::path& work, const fs::path& target) {
  RemuxResult r;
  fs::path remux_work = target.string() + ".remux.m4a";
  auto run = platform::run_program(audio_remux_args(ffmpeg, work, remux_work), 0, 64 * 1024);
  if (!run.started()) throw DownloadError(std::strerror(run.start_error));
  if (run.succeeded() && ::rename(remux_work.c_str(), target.c_str()) == 0) {
    remove_quietly(work);
    r.converted = true;
    return r;
  }
  remove_quietly(remux_work);
  r.failed = true;
  r.errors = utf8_dropping_invalid(run.errors);
  return r;
}

}  // namespace

std::vector<std::string> audio_remux_args(const std::string& ffmpeg, const fs::path& work,
                                          const fs::path& target) {
  return {ffmpeg, "-i", fs::absolute(work).string(), "-c", "copy", "-movflags", "+faststart", "-y",
          fs::absolute(target).string()};
}

// ---- one video -------------------------------------------------------------

JobOutcome run_video_job(const VideoJob& job, const JobContext& ctx, const VideoReport& report) {
  JobOutcome out;
  auto status = [&](const std::string& s) {
    if (report.status) report.status(s);
  };
  auto fail = [&](std::string m) {
    out.message = std::move(m);
    return out;
  };
  auto cancel = [&] {
    out.cancelled = true;
    out.message = "用户取消";
    return out;
  };
  try {
    std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
    status("正在获取视频信息...");
    std::optional<std::int64_t> cid = job.cid ? job.cid : job.row_cid;
    if (!cid) cid = lookup_cid(ctx, job.bvid, job.aid, std::nullopt);
    if (!cid) return fail("无法获取视频CID");
    if (ctx.is_cancelled()) return cancel();

    const std::string name = sanitize_filename(job.title);
    const fs::path output = fs::path(job.save_dir) / (name + ".mp4");
    out.output = output;
    Json play = ctx.client->get_play_url(given_bvid(job.bvid), given_id(job.aid), cid, job.qn, 16);
    const Json& dash = member(play, "dash");
    if (!dash.is_object() || dash.empty()) {
      Json mp4 = ctx.client->get_play_url(given_bvid(job.bvid), given_id(job.aid), cid, job.qn, 1);
      const Json& durl = member(mp4, "durl");
      if (!usable(durl)) return fail("无法获取视频下载地址");
      // Saving the first of several segments would pass a part for the whole.
      if (durl.size() > 1) return fail(segment_reason(durl.size()));
      std::string url = text_at(durl[0], "url");
      if (url.empty()) return fail("无法获取视频URL");
      status("正在下载视频...");
      bool ok = download_file_with_progress(ctx.env, url, output, report.video_progress, ctx.cancelled);
      if (ctx.is_cancelled()) return cancel();
      if (!ok) return fail("视频下载失败: 文件未完整下载");
      out.success = true;
      return out;
    }

    const Json& videos = member(dash, "video");
    const Json& audios = member(dash, "audio");
    if (!usable(videos) || !usable(audios)) return fail("无法获取视频或音频流");
    const Json* v = choose_video_stream(videos, job.qn);
    const Json* a = choose_audio_stream(audios, job.audio_qn);
    log_choice("video", job.qn, v);
    log_choice("audio", job.audio_qn, a);
    std::string vurl = stream_url(*v);
    std::string aurl = stream_url(*a);
    if (vurl.empty() || aurl.empty()) return fail("无法获取视频或音频URL");

    JobFolder folder(ctx);
    const fs::path vpath = folder / (name + "_video.m4s");
    const fs::path apath = folder / (name + "_audio.m4s");
    status("正在并行下载视频和音频流...");
    auto [vok, aok] = download_dash_streams_parallel(
        ctx.env, vurl, aurl, vpath, apath,
        [&](double, double vp, double ap) {
          if (report.video_progress) report.video_progress(vp);
          if (report.audio_progress) report.audio_progress(ap);
        },
        ctx.cancelled);
    if (ctx.is_cancelled()) return cancel();
    if (!vok) return fail("视频下载失败: 视频流未完整下载");
    if (!aok) return fail("音频下载失败: 音频流未完整下载");

    if (!ffmpeg) {
      folder.keep();
      if (ctx.box)
        ctx.box("音视频流已下载,但未检测到ffmpeg,无法合并。\n视频流: " + vpath.string() +
                    "\n音频流: " + apath.string() + "\n请安装ffmpeg后手动合并。",
                "提示", JobBoxKind::Warning);
      return fail("未检测到ffmpeg,无法合并");
    }
    if (job.merge_danmaku) {
      try {
        status("正在下载弹幕...");
        std::string xml = fetch_danmaku(ctx, *cid);
        status("正在转换弹幕格式...");
        const fs::path ass = folder / (name + ".ass");
        convert_danmaku_to_ass(xml, ass);
        status("正在合并音视频...");
        const fs::path temp = folder / (name + "_temp.mp4");
        merge_audio_video(*ffmpeg, vpath, apath, temp);
        status("正在嵌入字幕轨...");
        merge_video_with_subtitle(*ffmpeg, temp, ass, output);
        out.success = true;
        return out;
      } catch (const std::exception& e) {
        status(std::string("弹幕处理失败: ") + e.what());
        pause_seconds(ctx, 1.0);
      }
    } else {
      status("正在合并音视频...");
    }
    if (ctx.is_cancelled()) return cancel();
    merge_audio_video(*ffmpeg, vpath, apath, output);
    out.success = true;
    return out;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// ---- one audio file ----------------------------------------------------------

JobOutcome run_audio_job(const AudioJob& job, const JobContext& ctx, const AudioReport& report) {
  JobOutcome out;
  auto status = [&](const std::string& s) {
    if (report.status) report.status(s);
  };
  auto progress = [&](double p) {
    if (report.progress) report.progress(p);
  };
  auto fail = [&](std::string m) {
    out.message = std::move(m);
    return out;
  };
  fs::path target;
  try {
    status("正在获取视频信息...");
    std::optional<std::int64_t> cid = job.cid ? job.cid : job.row_cid;
    if (!cid) cid = lookup_cid(ctx, job.bvid, job.aid, std::nullopt);
    if (!cid) return fail("无法获取视频CID");
    status("正在获取音频流信息...");
    Json play = ctx.client->get_play_url(given_bvid(job.bvid), given_id(job.aid), cid, 64, 16);
    const Json& audios = member(member(play, "dash"), "audio");
    if (!usable(audios)) return fail("无法获取音频流");
    const Json* a = choose_audio_highest(audios, job.audio_qn);
    log_choice("audio", job.audio_qn, a);
    std::string url = stream_url(*a, /*base_url_first=*/false);
    if (url.empty()) return fail("无法获取音频下载地址");

    target = reserve_audio_target(job.save_dir, audio_name_base(job.title, job.unix_time));
    out.output = target;
    const fs::path work = target.string() + ".temp.m4s";
    status("正在下载音频...");
    bool ok = download_file_with_progress(ctx.env, url, work, report.progress, ctx.cancelled);
    if (!ok || ctx.is_cancelled()) {
      remove_quietly(work);
      remove_quietly(target);  // the reserved, still empty name
      out.cancelled = ctx.is_cancelled();
      return fail("音频下载失败");
    }
    status("正在转换音频格式...");
    progress(95);
    std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
    if (!ffmpeg) {
      move_unchanged(work, target);
    } else {
      try {
        RemuxResult r = remux_audio(*ffmpeg, work, target);
        if (r.failed) {
          // The stream stays under the target name: the download is not lost.
          move_unchanged(work, target);
          if (ctx.box) ctx.box("音频转换失败:\n" + first_code_points(r.errors, 500), "错误", JobBoxKind::Error);
          return fail("音频转换失败");
        }
      } catch (const std::exception& e) {
        log_warning(std::string("audio remux could not run: ") + e.what());
        move_unchanged(work, target);
      }
    }
    progress(100);
    status("下载完成！");
    out.success = true;
    return out;
  } catch (const std::exception& e) {
    if (!target.empty()) {
      std::error_code ec;
      if (fs::file_size(target, ec) == 0 && !ec) remove_quietly(target);
      remove_quietly(target.string() + ".temp.m4s");
    }
    return fail(std::string("下载出错：") + e.what());
  }
}

// ---- batches -------------------------------------------------------------------

namespace {

std::string pos(int n, int total) { return std::to_string(n) + "/" + std::to_string(total); }

// One file of a batch with the file gauge and the running status.
bool batch_fetch(const JobContext& ctx, const BatchReport& report, const std::string& url,
                 const fs::path& path, const std::string& shown_name, const std::string& status_head) {
  return download_file_with_progress(
      ctx.env, url, path,
      [&](double p) {
        if (report.file_progress) report.file_progress(p, shown_name);
        if (report.status) report.status(status_head + " (" + whole(p) + "%)");
      },
      ctx.cancelled);
}

// The streams merged with the danmaku track into `output`; false (silently)
// when any step fails. The track is added last: merging a subtitled video
// with the audio would drop it, since ffmpeg's default stream choice takes
// no subtitle stream from an MP4 input into an MP4 output.
bool merge_with_danmaku(const JobContext& ctx, const std::string& ffmpeg, std::int64_t cid,
                        const fs::path& video, const fs::path& audio, const fs::path& merged,
                        const fs::path& ass, const fs::path& output) {
  try {
    std::string xml = fetch_danmaku(ctx, cid);
    convert_danmaku_to_ass(xml, ass);
    merge_audio_video(ffmpeg, video, audio, merged);
    merge_video_with_subtitle(ffmpeg, merged, ass, output);
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("danmaku track left out: ") + e.what());
    return false;
  }
}

std::string id_text(const std::string& bvid) { return bvid.empty() ? "0" : bvid; }

// One row of the video batch; false for any failure.
bool _download_video_batch(const JobContext& ctx, const BatchReport& report, const BatchJob& job,
                         const VideoIds& ids, const std::string& title, int n, int total,
                         BatchNames& names) {
  try {
    std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
    if (!ffmpeg) return false;
    std::optional<std::int64_t> cid = lookup_cid(ctx, ids.bvid, ids.aid, std::nullopt);
    if (!cid) return false;
    const std::string head = "正在下载 " + pos(n, total) + " - " + title;
    Json play = ctx.client->get_play_url(given_bvid(ids.bvid), given_id(ids.aid), cid, job.qn, 16);
    const Json& dash = member(play, "dash");
    if (!dash.is_object() || dash.empty()) {
      Json mp4 = ctx.client->get_play_url(given_bvid(ids.bvid), given_id(ids.aid), cid, job.qn, 1);
      const Json& durl = member(mp4, "durl");
      if (!usable(durl) || durl.size() > 1) return false;
      std::string url = text_at(durl[0], "url");
      if (url.empty()) return false;
      fs::path output = names.take(job.save_dir, sanitize_filename(title), ".mp4");
      return batch_fetch(ctx, report, url, output, output.string(), head);
    }
    const Json& videos = member(dash, "video");
    const Json& audios = member(dash, "audio");
    if (!usable(videos) || !usable(audios)) return false;
    const Json* v = choose_video_stream(videos, job.qn);
    const Json* a = choose_audio_stream(audios, job.audio_qn);
    log_choice("video", job.qn, v);
    log_choice("audio", job.audio_qn, a);
    std::string vurl = stream_url(*v), aurl = stream_url(*a);
    if (vurl.empty() || aurl.empty()) return false;

    JobFolder folder(ctx);
    const std::string key = id_text(ids.bvid) + "_" + std::to_string(ids.aid);
    fs::path vpath = folder / ("video_" + key + ".mp4");
    const fs::path apath = folder / ("audio_" + key + ".mp3");
    if (report.status) report.status("正在下载视频流 " + pos(n, total) + " - " + title);
    if (!batch_fetch(ctx, report, vurl, vpath, title, head)) return false;
    if (report.status) report.status("正在下载音频流 " + pos(n, total) + " - " + title);
    if (!batch_fetch(ctx, report, aurl, apath, title, head)) return false;
    if (ctx.is_cancelled()) return false;
    fs::path output = names.take(job.save_dir, sanitize_filename(title), ".mp4");
    if (job.merge_danmaku) {
      if (report.status) report.status("正在处理弹幕 " + pos(n, total) + " - " + title);
      if (merge_with_danmaku(ctx, *ffmpeg, *cid, vpath, apath, folder / ("video_sub_" + key + ".mp4"),
                             folder / ("danmaku_" + key + ".ass"), output))
        return true;
    }
    if (report.status) report.status("正在合并音视频 " + pos(n, total) + " - " + title);
    merge_audio_video(*ffmpeg, vpath, apath, output);
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("batch row failed: ") + e.what());
    return false;
  }
}

// Counts one finished item of a batch and says so; false when the job was
// cancelled meanwhile (the item then counts neither way).
bool count_item(BatchOutcome& out, const JobContext& ctx, const BatchReport& report, int n,
                const std::string& name, bool ok) {
  if (ctx.is_cancelled()) {
    out.cancelled = true;
    return false;
  }
  if (ok) {
    ++out.success_count;
    report.done(n, "完成: " + name);
  } else {
    ++out.failed_count;
    out.failed.push_back(name);
    report.done(n, "失败: " + name);
  }
  return true;
}

// Walks the rows of a batch in order: `item(out, n, row)`, numbered from 1.
// A cancel before a row ends the walk as cancelled; an item that returns
// false ends it as it stands.
template <class Item>
BatchOutcome walk_batch(const BatchJob& job, const JobContext& ctx, Item item) {
  BatchOutcome out;
  const int total = static_cast<int>(job.rows.size());
  for (int i = 0; i < total; ++i) {
    if (ctx.is_cancelled()) {
      out.cancelled = true;
      return out;
    }
    if (!item(out, i + 1, job.rows[i])) return out;
  }
  return out;
}

}  // namespace

BatchOutcome run_video_batch(const BatchJob& job, const JobContext& ctx, const BatchReport& report) {
  BatchNames names;
  const int total = static_cast<int>(job.rows.size());
  return walk_batch(job, ctx, [&](BatchOutcome& out, int n, const Json& row) {
    VideoIds ids = row_video_ids(row);
    std::string title = row_title(row);
    if (!ids.any()) {
      ++out.failed_count;
      out.failed.push_back(title + " (缺少视频ID)");
      report.done(n, title + " - 缺少视频ID");
      return true;
    }
    if (report.progress) report.progress(n, "正在下载: " + title);
    if (report.reset_file_progress) report.reset_file_progress();
    bool ok = _download_video_batch(ctx, report, job, ids, title, n, total, names);
    return count_item(out, ctx, report, n, title, ok);
  });
}

BatchOutcome run_audio_batch(const BatchJob& job, const JobContext& ctx, const BatchReport& report) {
  const int total = static_cast<int>(job.rows.size());
  auto status = [&](const std::string& s) {
    if (report.status) report.status(s);
  };
  status("开始批量下载 " + std::to_string(total) + " 个音频文件...");
  BatchOutcome outcome = walk_batch(job, ctx, [&](BatchOutcome& out, int n, const Json& row) {
    VideoIds ids = row_video_ids(row);
    std::string title = row_title(row);
    const std::string head = "正在下载 " + pos(n, total) + " - " + title;
    status(head);
    if (report.progress) report.progress(n, head);
    auto failed = [&](const std::string& line, const std::string& detail) {
      ++out.failed_count;
      out.failed.push_back(title);
      if (!line.empty()) status(line);
      if (!detail.empty()) report.done(n, detail);
    };
    fs::path target, work;
    try {
      std::optional<std::int64_t> cid = row_cid(row);
      if (!cid && ids.any()) cid = lookup_cid(ctx, ids.bvid, ids.aid, std::nullopt);
      if (!cid) {
        failed("", "");
        return true;
      }
      Json play = ctx.client->get_play_url(given_bvid(ids.bvid), given_id(ids.aid), cid, 64, 16);
      const Json& audios = member(member(play, "dash"), "audio");
      const Json* a = choose_audio_highest(audios, job.audio_qn);
      std::string url = a ? stream_url(*a, false) : std::string();
      if (url.empty()) {
        failed("", "");
        return true;
      }
      target = reserve_audio_target(job.save_dir, audio_name_base(title, job.unix_time));
      work = target.string() + ".temp.m4s";
      if (report.reset_file_progress) report.reset_file_progress();
      status("正在下载音频 " + pos(n, total) + ": " + title);
      bool ok = batch_fetch(ctx, report, url, work, target.string(), head);
      if (ctx.is_cancelled()) {
        remove_quietly(work);
        remove_quietly(target);
        out.cancelled = true;
        return false;
      }
      if (!ok) {
        remove_quietly(target);
        failed("下载失败 " + pos(n, total) + ": " + title, "失败: " + title);
        return true;
      }
      status("正在转换音频格式 " + pos(n, total) + ": " + title);
      std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
      if (!ffmpeg) {
        move_unchanged(work, target);
      } else {
        try {
          RemuxResult r = remux_audio(*ffmpeg, work, target);
          if (r.failed) move_unchanged(work, target);
        } catch (const std::exception&) {
          move_unchanged(work, target);
        }
      }
      ++out.success_count;
      status("已完成 " + pos(n, total) + ": " + title);
      report.done(n, "已完成: " + title);
    } catch (const std::exception& e) {
      log_warning(std::string("audio batch row failed: ") + e.what());
      if (!work.empty()) remove_quietly(work);
      if (!target.empty()) {
        std::error_code ec;
        if (fs::file_size(target, ec) == 0 && !ec) remove_quietly(target);
      }
      failed("下载出错 " + pos(n, total) + ": " + title, "出错: " + title);
    }
    return true;
  });
  if (!outcome.cancelled && report.progress) report.progress(total, "批量下载完成！");
  return outcome;
}

namespace {

bool _download_part_video(const JobContext& ctx, const BatchReport& report, const BatchJob& job,
                          const VideoIds& ids, const std::string& title, std::int64_t cid, int n,
                          int total, BatchNames& names) {
  try {
    if (report.status) report.status("正在获取视频流信息...");
    Json play = ctx.client->get_play_url(given_bvid(ids.bvid), given_id(ids.aid), cid, job.qn, 16);
    std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
    if (!ffmpeg) return false;
    const std::string name = sanitize_filename(title);
    const std::string head = "正在下载 " + pos(n, total) + " - " + title;
    if (play.contains("durl")) {
      const Json& durl = member(play, "durl");
      if (!usable(durl) || durl.size() > 1) return false;
      std::string url = text_at(durl[0], "url");
      if (url.empty()) return false;
      fs::path output = names.take(job.save_dir, name, ".mp4");
      return batch_fetch(ctx, report, url, output, output.string(), head);
    }
    if (!play.contains("dash")) return false;
    if (report.status) report.status("正在并行下载视频和音频流...");
    const Json& dash = member(play, "dash");
    const Json* v = choose_video_stream(member(dash, "video"), job.qn);
    const Json* a = choose_audio_highest(member(dash, "audio"), job.audio_qn);
    if (!v || !a) return false;
    std::string vurl = stream_url(*v, false), aurl = stream_url(*a, false);
    if (vurl.empty() || aurl.empty()) return false;
    fs::path output = names.take(job.save_dir, name, ".mp4");
    JobFolder folder(ctx);
    fs::path vpath = folder / (name + "_video_temp.mp4");
    const fs::path apath = folder / (name + "_audio_temp.mp4");
    auto [vok, aok] = download_dash_streams_parallel(
        ctx.env, vurl, aurl, vpath, apath,
        [&](double t, double, double) {
          if (report.file_progress) report.file_progress(t, output.string());
        },
        ctx.cancelled, 3);
    if (!vok || !aok || ctx.is_cancelled()) return false;
    if (ctx.is_cancelled()) return false;
    if (job.merge_danmaku && merge_with_danmaku(ctx, *ffmpeg, cid, vpath, apath,
                                                folder / (name + "_merged.mp4"), folder / (name + ".ass"),
                                                output))
      return true;
    merge_audio_video(*ffmpeg, vpath, apath, output);
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("page download failed: ") + e.what());
    return false;
  }
}

bool _download_part_audio(const JobContext& ctx, const BatchReport& report, const BatchJob& job,
                          const VideoIds& ids, const std::string& title, std::int64_t cid, int n,
                          int total, BatchNames& names) {
  fs::path work;
  try {
    Json play = ctx.client->get_play_url(given_bvid(ids.bvid), given_id(ids.aid), cid, 64, 16);
    const Json* a = choose_audio_highest(member(member(play, "dash"), "audio"), job.audio_qn);
    std::string url = a ? stream_url(*a, false) : std::string();
    if (url.empty()) return false;
    fs::path output = names.take(job.save_dir, sanitize_filename(title), ".m4a");
    work = output.string() + ".temp.m4s";
    const std::string head = "正在下载 " + pos(n, total) + " - " + title;
    if (!batch_fetch(ctx, report, url, work, output.string(), head)) return false;
    if (ctx.is_cancelled()) {
      remove_quietly(work);
      return false;
    }
    if (report.status) report.status("正在转换音频格式 " + pos(n, total) + ": " + title);
    std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
    if (!ffmpeg) {
      move_unchanged(work, output);
    } else {
      try {
        if (remux_audio(*ffmpeg, work, output).failed) move_unchanged(work, output);
      } catch (const std::exception&) {
        move_unchanged(work, output);
      }
    }
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("page audio failed: ") + e.what());
    if (!work.empty()) remove_quietly(work);
    return false;
  }
}

}  // namespace

BatchOutcome run_parts_batch(const BatchJob& job, const std::string& video_title, bool audio_only,
                             const JobContext& ctx, const BatchReport& report) {
  BatchNames names;
  const int total = static_cast<int>(job.rows.size());
  return walk_batch(job, ctx, [&](BatchOutcome& out, int n, const Json& row) {
    VideoIds ids = row_video_ids(row);
    const std::string part = row_part(row);
    std::int64_t page = int_at(row, "page", n);
    std::optional<std::int64_t> cid = row_cid(row);
    if (!cid && ids.any()) cid = lookup_cid(ctx, ids.bvid, ids.aid, page);
    if (!cid || ids.bvid.empty()) {
      ++out.failed_count;
      out.failed.push_back(part + " (缺少必要信息)");
      report.done(n, part + " - 缺少必要信息");
      return true;
    }
    if (report.progress) report.progress(n, "正在下载: " + part);
    if (report.reset_file_progress) report.reset_file_progress();
    const std::string title = video_title + " - " + part;
    bool ok = audio_only ? _download_part_audio(ctx, report, job, ids, title, *cid, n, total, names)
                         : _download_part_video(ctx, report, job, ids, title, *cid, n, total, names);
    return count_item(out, ctx, report, n, part, ok);
  });
}

}  // namespace vorlent::download
