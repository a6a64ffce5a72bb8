// Batches of rows and of the pages of one video, item by item.
#include "download/download_jobs.h"

#include "common/log.h"
#include "download/danmaku_ass.h"
#include "download/download_error.h"
#include "download/download_rules.h"
#include "download/file_names.h"
#include "download/job_steps.h"
#include "download/media_merge.h"
#include "service/bili_api.h"

namespace vorlent::download {

namespace fs = std::filesystem;
using namespace job_steps;
using service::given_bvid;
using service::given_id;
using service::int_at;
using service::member;
using service::text_at;

// ---- batches -------------------------------------------------------------------

namespace {

std::string pos(int n, int total) { return std::to_string(n) + "/" + std::to_string(total); }

// One file of a batch with the file gauge and the running status.
bool batch_fetch(const JobContext& ctx, const BatchReport& report, const std::string& url,
                 const fs::path& path, const std::string& shown_name, const std::string& status_head) {
  // Each reported percent goes to two places: the gauge gets the number with shown_name, the
  // status line gets status_head with the percent in brackets. Either callback may be unset. False
  // covers a failed and a cancelled download alike, so callers ask ctx where the difference
  // matters.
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
  // The comments are fetched and converted before the first merge, so a document that cannot be
  // had costs no ffmpeg run. `merged` is only the step between; a caller that gets false can still
  // merge the same two streams straight into `output`.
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
    // Without separate streams the row asks again, with 1 as the last argument, and takes the
    // single-file form listed under durl.
    if (!dash.is_object() || dash.empty()) {
      Json mp4 = ctx.client->get_play_url(given_bvid(ids.bvid), given_id(ids.aid), cid, job.qn, 1);
      const Json& durl = member(mp4, "durl");
      // Only durl[0] is downloaded, so a video split over several entries is refused rather than
      // saved as its first piece.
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
    // Stops before the merge: a cancel that arrives after the second stream completed would
    // otherwise still produce an output file.
    if (ctx.is_cancelled()) return false;
    // The output name is taken only now, so a row whose streams failed has not used one up.
    fs::path output = names.take(job.save_dir, sanitize_filename(title), ".mp4");
    if (job.merge_danmaku) {
      if (report.status) report.status("正在处理弹幕 " + pos(n, total) + " - " + title);
      // True means the output is already written with its subtitle track; on false control falls
      // through to the plain merge, so a danmaku failure does not by itself fail the row.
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
  // Asked before `ok` is looked at, because a cancel makes the item's own work return false and
  // would otherwise be listed as a failure. An item that succeeded just before the cancel is left
  // out too.
  if (ctx.is_cancelled()) {
    out.cancelled = true;
    return false;
  }
  if (ok) {
    ++out.success_count;
    // Called without a check, unlike status and progress, so a BatchReport for these jobs must
    // have `done` set.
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
  // Items keep the counts themselves, through `out`. With three rows and a cancel during the
  // second, count_item sets cancelled and returns false, so the third never starts and the outcome
  // counts the first row only.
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
    // Counted here rather than through count_item, with the reason added to the name in the failed
    // list; returning true lets the batch go on to the next row.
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

// Keeps its own counts instead of calling count_item as the other batches do, because a cancelled
// or failed row here may first have files to remove. A row that fails does not stop the walk: the
// callback returns false only for a cancel.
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
    // Declared outside the try so that the handler can remove what the row had created; an empty
    // path means the row failed before reaching that file.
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
      // No chosen stream and a stream without an address both end as an empty url, so one test
      // covers them.
      std::string url = a ? stream_url(*a, false) : std::string();
      if (url.empty()) {
        failed("", "");
        return true;
      }
      // From here the target needs cleaning up: a cancelled or failed download removes it below,
      // and the handler removes it if it is still empty.
      target = reserve_audio_target(job.save_dir, audio_name_base(title, job.unix_time));
      work = target.string() + ".temp.m4s";
      if (report.reset_file_progress) report.reset_file_progress();
      status("正在下载音频 " + pos(n, total) + ": " + title);
      bool ok = batch_fetch(ctx, report, url, work, target.string(), head);
      // Tested before `ok`, since a cancel can also come after a complete download; then the
      // finished work file must go as well.
      if (ctx.is_cancelled()) {
        remove_quietly(work);
        remove_quietly(target);
        out.cancelled = true;
        return false;
      }
      if (!ok) {
        // Only the target goes: a failed download leaves nothing new at `work`, because the file
        // gets that name by a rename after the last byte.
        remove_quietly(target);
        failed("下载失败 " + pos(n, total) + ": " + title, "失败: " + title);
        return true;
      }
      status("正在转换音频格式 " + pos(n, total) + ": " + title);
      // A refused conversion keeps the stream as it came: the batch goes on.
      convert_audio_or_keep(ctx, work, target);
      ++out.success_count;
      status("已完成 " + pos(n, total) + ": " + title);
      report.done(n, "已完成: " + title);
    } catch (const std::exception& e) {
      log_warning(std::string("audio batch row failed: ") + e.what());
      if (!work.empty()) remove_quietly(work);
      if (!target.empty()) {
        std::error_code ec;
        // A target with bytes in it is kept, as the error may have come after the conversion wrote
        // it. If the size cannot be read, ec is set and nothing is removed.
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

// One request decides the form here: durl means a single file, dash two streams, and neither fails
// the page. The streams are fetched at the same time, then merged, with the danmaku track if the
// job asks for it and it can be had.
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
    // Taken before the download, since the progress callback already shows the output path.
    fs::path output = names.take(job.save_dir, name, ".mp4");
    JobFolder folder(ctx);
    fs::path vpath = folder / (name + "_video_temp.mp4");
    const fs::path apath = folder / (name + "_audio_temp.mp4");
    // `t` is the mean of both streams: video at 80 and audio at 40 move the gauge to 60. The last
    // argument allows each stream three tries.
    auto [vok, aok] = download_dash_streams_parallel(
        ctx.env, vurl, aurl, vpath, apath,
        [&](double t, double, double) {
          if (report.file_progress) report.file_progress(t, output.string());
        },
        ctx.cancelled, 3);
    // A cancel ends the wait early with the flags as they stand, so all three conditions must hold
    // before ffmpeg reads the files.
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
    // A cancel after the last block leaves a complete work file, which is removed instead of
    // converted; count_item then sees the same cancel and counts the page neither way.
    if (ctx.is_cancelled()) {
      remove_quietly(work);
      return false;
    }
    if (report.status) report.status("正在转换音频格式 " + pos(n, total) + ": " + title);
    // A refused conversion keeps the stream as it came.
    convert_audio_or_keep(ctx, work, output);
    return true;
  } catch (const std::exception& e) {
    log_warning(std::string("page audio failed: ") + e.what());
    // `work` is still empty when the request or the choice of stream failed, and then there is no
    // file to remove.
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
    // A row without a page number falls back to its place in the batch, so the third row is looked
    // up as page 3.
    std::int64_t page = int_at(row, "page", n);
    std::optional<std::int64_t> cid = row_cid(row);
    if (!cid && ids.any()) cid = lookup_cid(ctx, ids.bvid, ids.aid, page);
    // A cid alone is not enough: the bvid must be there too, so a row with only an aid fails here
    // even after a successful lookup.
    if (!cid || ids.bvid.empty()) {
      ++out.failed_count;
      out.failed.push_back(part + " (缺少必要信息)");
      report.done(n, part + " - 缺少必要信息");
      return true;
    }
    if (report.progress) report.progress(n, "正在下载: " + part);
    if (report.reset_file_progress) report.reset_file_progress();
    // The full title names the files, while progress and the failed list show only the part.
    const std::string title = video_title + " - " + part;
    bool ok = audio_only ? _download_part_audio(ctx, report, job, ids, title, *cid, n, total, names)
                         : _download_part_video(ctx, report, job, ids, title, *cid, n, total, names);
    return count_item(out, ctx, report, n, part, ok);
  });
}

}  // namespace vorlent::download
