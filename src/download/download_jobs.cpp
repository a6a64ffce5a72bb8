// One video and one audio file; the batches are in download_batches.cpp, the
// steps both share in job_steps.cpp.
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
using service::int_at;
using service::member;
using service::text_at;

namespace {

using service::given_bvid;
using service::given_id;

// The runtime's sleep may be an empty function, and calling an empty std::function throws, so
// without one the pause is skipped.
void pause_seconds(const JobContext& ctx, double s) {
  if (ctx.env.runtime.sleep) ctx.env.runtime.sleep(s);
}

// "视频下载失败: " and the engine's reason; `short_text` when the file came short.
std::string failed_because(const std::string& head, const std::string& failure,
                           const std::string& short_text) {
  return head + (failure.empty() ? short_text : failure);
}

std::string segment_reason(size_t n) {
  return "视频下载失败: 该视频分为 " + std::to_string(n) + " 段，只能下载单段的文件";
}

}  // namespace

// Building the command only; nothing runs here. "-c copy" repackages the stream without encoding
// it again. A name from reserve_audio_target already exists as an empty file, so without "-y"
// ffmpeg would ask before overwriting it or give up.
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
  // Returns a copy of the outcome as it stands: success is still false, and output keeps its path
  // if one was already set.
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
    // A missing ffmpeg does not end the job here, because a reply with a single MP4 needs no
    // merge; only the DASH branch tests the result.
    std::optional<std::string> ffmpeg = ctx.find_ffmpeg ? ctx.find_ffmpeg() : std::nullopt;
    status("正在获取视频信息...");
    // The page's own cid goes before the one the row carried, and the service is asked only when
    // both are absent.
    std::optional<std::int64_t> cid = job.cid ? job.cid : job.row_cid;
    if (!cid) cid = lookup_cid(ctx, job.bvid, job.aid, std::nullopt);
    if (!cid) return fail("无法获取视频CID");
    if (ctx.is_cancelled()) return cancel();

    const std::string name = sanitize_filename(job.title);
    const fs::path output = fs::path(job.save_dir) / (name + ".mp4");
    // Set before anything is fetched, so a failed or cancelled outcome may also name this path; it
    // does not prove that a file is there.
    out.output = output;
    Json play = ctx.client->get_play_url(given_bvid(job.bvid), given_id(job.aid), cid, job.qn, 16);
    const Json& dash = member(play, "dash");
    if (!dash.is_object() || dash.empty()) {
      // Without a usable "dash" object the address is asked for again with a last argument of 1,
      // and that reply is read for "durl". Its one file goes straight to the output, with no work
      // folder and no merge.
      Json mp4 = ctx.client->get_play_url(given_bvid(job.bvid), given_id(job.aid), cid, job.qn, 1);
      const Json& durl = member(mp4, "durl");
      if (!usable(durl)) return fail("无法获取视频下载地址");
      // Saving the first of several segments would pass a part for the whole.
      if (durl.size() > 1) return fail(segment_reason(durl.size()));
      std::string url = text_at(durl[0], "url");
      if (url.empty()) return fail("无法获取视频URL");
      status("正在下载视频...");
      std::string failure;
      bool ok = download_file_with_progress(ctx.env, url, output, report.video_progress, ctx.cancelled,
                                            3, &failure);
      // The cancel is tested before ok: a cancelled download also returns false with an empty
      // failure, and would otherwise be reported as a file that came short.
      if (ctx.is_cancelled()) return cancel();
      if (!ok) return fail(failed_because("视频下载失败: ", failure, "文件未完整下载"));
      out.success = true;
      return out;
    }

    const Json& videos = member(dash, "video");
    const Json& audios = member(dash, "audio");
    if (!usable(videos) || !usable(audios)) return fail("无法获取视频或音频流");
    // The choosers return null only for a list that is no array or is empty, so the usable checks
    // must stay ahead of them: stream_url gets the result dereferenced. The pointers lead into the
    // reply, which has to outlive them.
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
    DashFailures failures;
    // The windows show one gauge for each stream, so the mean is dropped. Capturing report by
    // reference holds because progress is delivered on this thread, during the call.
    auto [vok, aok] = download_dash_streams_parallel(
        ctx.env, vurl, aurl, vpath, apath,
        [&](double, double vp, double ap) {
          if (report.video_progress) report.video_progress(vp);
          if (report.audio_progress) report.audio_progress(ap);
        },
        ctx.cancelled, 3, &failures);
    // A cancel returns with the flags as they stand, so false here may mean unfinished and not
    // failed; hence the cancel is ruled out first. When both streams failed, only the video's
    // reason is told.
    if (ctx.is_cancelled()) return cancel();
    if (!vok) return fail(failed_because("视频下载失败: ", failures.video, "视频流未完整下载"));
    if (!aok) return fail(failed_because("音频下载失败: ", failures.audio, "音频流未完整下载"));

    if (!ffmpeg) {
      // The box names both stream files for merging by hand, so the folder must be told to keep
      // them before the return destroys it.
      folder.keep();
      if (ctx.box)
        ctx.box("音视频流已下载,但未检测到ffmpeg,无法合并。\n视频流: " + vpath.string() +
                    "\n音频流: " + apath.string() + "\n请安装ffmpeg后手动合并。",
                "提示", JobBoxKind::Warning);
      return fail("未检测到ffmpeg,无法合并");
    }
    if (job.merge_danmaku) {
      // An inner try, so that trouble with the danmaku costs only the subtitle track. Whatever
      // throws in here, the two streams are still in the folder and the plain merge below makes
      // the output from them.
      try {
        status("正在下载弹幕...");
        std::string xml = fetch_danmaku(ctx, *cid);
        status("正在转换弹幕格式...");
        const fs::path ass = folder / (name + ".ass");
        convert_danmaku_to_ass(xml, ass);
        status("正在合并音视频...");
        // The subtitle step reads this file while writing the output, so the first merge needs a
        // name of its own in the work folder.
        const fs::path temp = folder / (name + "_temp.mp4");
        merge_audio_video(*ffmpeg, vpath, apath, temp);
        status("正在嵌入字幕轨...");
        merge_video_with_subtitle(*ffmpeg, temp, ass, output);
        out.success = true;
        return out;
      } catch (const std::exception& e) {
        const std::string failed = std::string("弹幕处理失败: ") + e.what();
        if (report.part_failed)
          report.part_failed(failed);
        else
          status(failed);
        // After a danmaku failure the plain merge sends no status of its own, so the failure text
        // is not replaced by this job.
        pause_seconds(ctx, 1.0);
      }
    } else {
      status("正在合并音视频...");
    }
    // Last chance to cancel, also for a cancel made during the danmaku steps; the merge gets no
    // cancel check and runs to its end.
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
  // Declared outside the try so the handler can clean up; while it is empty, no name has been
  // reserved.
  fs::path target;
  try {
    status("正在获取视频信息...");
    std::optional<std::int64_t> cid = job.cid ? job.cid : job.row_cid;
    if (!cid) cid = lookup_cid(ctx, job.bvid, job.aid, std::nullopt);
    if (!cid) return fail("无法获取视频CID");
    status("正在获取音频流信息...");
    // Only the audio list of the reply is read, so the video quality asked for is a fixed 64.
    Json play = ctx.client->get_play_url(given_bvid(job.bvid), given_id(job.aid), cid, 64, 16);
    const Json& audios = member(member(play, "dash"), "audio");
    if (!usable(audios)) return fail("无法获取音频流");
    const Json* a = choose_audio_highest(audios, job.audio_qn);
    log_choice("audio", job.audio_qn, a);
    std::string url = stream_url(*a, /*base_url_first=*/false);
    if (url.empty()) return fail("无法获取音频下载地址");

    // From here an empty file holds the name, and each way out must fill it or remove it. The work
    // name is derived from this one, so two running jobs do not share it either.
    target = reserve_audio_target(job.save_dir, audio_name_base(job.title, job.unix_time));
    out.output = target;
    const fs::path work = target.string() + ".temp.m4s";
    status("正在下载音频...");
    std::string failure;
    bool ok = download_file_with_progress(ctx.env, url, work, report.progress, ctx.cancelled, 3, &failure);
    // A cancel that arrives just as the download completes still discards both files. For a
    // cancelled job the flag tells the caller, while the message stays the general one.
    if (!ok || ctx.is_cancelled()) {
      remove_quietly(work);
      remove_quietly(target);  // the reserved, still empty name
      out.cancelled = ctx.is_cancelled();
      if (out.cancelled || failure.empty()) return fail("音频下载失败");
      return fail("音频下载失败: " + failure);
    }
    status("正在转换音频格式...");
    progress(95);
    // A value here means the conversion failed and holds its error text. Cutting by code points
    // keeps the box from showing half a character.
    if (auto errors = convert_audio_or_keep(ctx, work, target)) {
      // The stream stays under the target name: the download is not lost.
      if (ctx.box) ctx.box("音频转换失败:\n" + first_code_points(*errors, 500), "错误", JobBoxKind::Error);
      return fail("音频转换失败");
    }
    progress(100);
    status("下载完成！");
    out.success = true;
    return out;
  } catch (const std::exception& e) {
    if (!target.empty()) {
      std::error_code ec;
      // Only an empty target is removed, since a filled one may already hold the audio. The work
      // file goes in either case.
      if (fs::file_size(target, ec) == 0 && !ec) remove_quietly(target);
      remove_quietly(target.string() + ".temp.m4s");
    }
    return fail(std::string("下载出错：") + e.what());
  }
}

}  // namespace vorlent::download
