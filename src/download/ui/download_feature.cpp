/*
 * Runs downloads from the main window: it asks for options, settles the folder, opens a progress
 * window and starts a background job. A single video first has its qualities fetched in the
 * background, then goes through after_options() to the video or audio starter; a batch asks its
 * options at once and picks one of three batch starters. Job closures hold copies of their input
 * and report through the window's Handle, while message boxes wanted by a job are posted through
 * the shell's gate. The shell supplies the results, client, dialogs and settings that all these
 * steps share.
 */
#include "download/ui/download_feature.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "common/log.h"
#include "download/download_rules.h"
#include "download/file_names.h"
#include "download/play_url_cache.h"
#include "download/ui/audio_download_progress_dialog.h"
#include "download/ui/batch_download_dialog.h"
#include "download/ui/batch_download_progress_dialog.h"
#include "download/ui/download_config_dialog.h"
#include "download/ui/download_progress_dialog.h"
#include "platform/app_paths.h"
#include "service/bili_api.h"
#include "ui/background.h"

namespace vorlent::app {

namespace dl = vorlent::download;
using service::int_at;
using service::member;
using service::text_at;

namespace {

BoxKind box_kind_of(dl::JobBoxKind k) {
  switch (k) {
    case dl::JobBoxKind::Error:
      return BoxKind::Error;
    case dl::JobBoxKind::Warning:
      return BoxKind::Warning;
    default:
      return BoxKind::Information;
  }
}

// The icon of a probe message: "error" the error icon, else the warning one.
BoxKind probe_box_kind(const std::string& type) {
  // Any type but "error" gets the warning icon, including the "info" that stands in for a missing
  // type.
  return type == "error" ? BoxKind::Error : BoxKind::Warning;
}

// Anything but an array yields no rows, so callers need only test for an empty vector.
std::vector<Json> json_rows(const Json& list) {
  std::vector<Json> rows;
  if (list.is_array())
    for (const auto& r : list) rows.push_back(r);
  return rows;
}

// What a video job and an audio job take alike: the video, its title, the
// folder, and a page's own cid or else the one its row carried.
template <class Job>
Job job_for(const std::string& bvid, std::int64_t aid, const std::string& title, const std::string& folder,
            std::optional<std::int64_t> cid, std::optional<std::int64_t> row_cid) {
  Job job;
  job.bvid = bvid;
  job.aid = aid;
  job.title = title;
  job.save_dir = folder;
  // The two cids stay in separate fields, so the job can tell a page chosen by the user from a cid
  // that merely came with the row.
  job.cid = cid;
  job.row_cid = row_cid;
  return job;
}

}  // namespace

DownloadFeature::DownloadFeature(Shell& shell) : shell_(shell) {
  // The probe and the two option questions are function members, so a caller can put others in
  // their place without touching the download flow.
  probe = [] { return dl::probe_ffmpeg(platform::program_dir()); };
  ask_options = [this](const std::string& title, const Json& quality) -> std::optional<Json> {
    dl::DownloadConfigDialog dialog(shell_.frame, title, shell_.player_config_manager.get(), quality,
                                    shell_.dialogs);
    // Any result but OK counts as cancelled and becomes nullopt. The dialog lives on the stack, so
    // its options must be read before this function returns.
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.get_config();
  };
  ask_batch_options = [this](const std::vector<Json>& rows) -> std::optional<Json> {
    dl::BatchDownloadDialog dialog(shell_.frame, rows, shell_.player_config_manager.get(),
                                   shell_.dialogs);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.get_config();
  };
}

std::string DownloadFeature::_sanitize_filename(const std::string& filename) {
  return dl::sanitize_filename(filename);
}

void DownloadFeature::box(const std::string& text, const std::string& title, BoxKind kind) {
  shell_.dialogs->message(shell_.frame, u8(text), u8(title), kind);
}

void DownloadFeature::remember(dl::ProgressFrame* w) {
  // Called right after each progress window is built, so the shell's clock is in place before the
  // job starts.
  w->set_clock(shell_.clock);
  last_window_ = w;
}

// ---- ffmpeg --------------------------------------------------------------------

std::function<std::optional<std::string>()> DownloadFeature::ffmpeg_finder() {
  // Any thread: the gate drops the box once the main window closes.
  auto run_probe = probe;
  // The returned function takes copies of what it needs instead of `this`, because a job calls it
  // later from its own thread.
  auto gate = shell_.gate;
  auto dialogs = shell_.dialogs;
  wxWindow* frame = shell_.frame;
  return [run_probe, gate, dialogs, frame]() -> std::optional<std::string> {
    dl::FfmpegCheckResult r = run_probe();
    if (r.error) {
      std::string text = *r.error;
      // An error without a type counts as "info", which picks the title; the icon for it is then
      // the warning one.
      std::string type = r.error_type.value_or("info");
      gate->post([dialogs, frame, text, type] {
        dialogs->message(frame, u8(text), u8(dl::ffmpeg_box_title(type)), probe_box_kind(type));
      });
    }
    // The path is returned without waiting for the posted box, so the job goes on while the user
    // reads.
    return r.path;
  };
}

void DownloadFeature::_check_ffmpeg_async(std::function<void(dl::FfmpegCheckResult)> callback) {
  auto run_probe = probe;
  // The probe runs in the background and the callback receives its whole record, errors included;
  // no box is shown on this route.
  ui::run_logged_in_background(
      shell_.frame, "ffmpeg check", [run_probe] { return run_probe(); },
      [callback](dl::FfmpegCheckResult r) {
        if (callback) callback(std::move(r));
      },
      shell_.gate);
}

std::optional<std::string> DownloadFeature::_check_ffmpeg() {
  // Off the GUI thread the probe may simply block. The first call builds the finder, the second
  // runs it, and any box goes through the gate.
  if (!wxThread::IsMain()) return ffmpeg_finder()();
  // The probe hands its record straight to this wait; nothing is queued
  // for it, so a closing window cannot leave the wait without an answer.
  struct Shared {
    std::atomic<bool> done{false};
    dl::FfmpegCheckResult result;
  };
  // Shared ownership lets the detached thread finish its writes whatever happens to this stack
  // frame.
  auto shared = std::make_shared<Shared>();
  auto run_probe = probe;
  std::thread([shared, run_probe] {
    dl::FfmpegCheckResult r;
    // An exception leaving a std::thread function would end the program, so it is turned into an
    // ordinary probe error.
    try {
      r = run_probe();
    } catch (const std::exception& e) {
      r.error = std::string("执行ffmpeg时出错: ") + e.what() + "\n请检查ffmpeg是否正确安装。";
      r.error_type = "error";
    }
    shared->result = std::move(r);
    // Must come after the result is stored: the waiting loop reads the record as soon as it sees
    // true, and the atomic flag is the only thing ordering the two threads.
    shared->done.store(true);
  }).detach();
  while (!shared->done.load()) {
    // Windows repaint, but no key or click can start a command meanwhile.
    if (auto* loop = wxEventLoopBase::GetActive())
      loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
    // Polls about a hundred times a second, which keeps the windows repainting without using a
    // full core.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const dl::FfmpegCheckResult& r = shared->result;
  if (r.error) {
    std::string type = r.error_type.value_or("info");
    box(*r.error, dl::ffmpeg_box_title(type), probe_box_kind(type));
  }
  return r.path;
}

// ---- jobs ----------------------------------------------------------------------

dl::JobContext DownloadFeature::make_context(std::shared_ptr<std::atomic<bool>> cancel) {
  dl::JobContext ctx;
  ctx.client = shell_.client;
  // Without a client the environment is built with a null network configuration.
  ctx.env = dl::make_download_env(shell_.client ? shell_.client->network_config() : nullptr, runtime);
  // The job asks for this flag through the context, so it needs no access to the window that
  // raises it.
  ctx.cancelled = [cancel] { return cancel->load(); };
  ctx.find_ffmpeg = ffmpeg_finder();
  auto gate = shell_.gate;
  auto dialogs = shell_.dialogs;
  wxWindow* frame = shell_.frame;
  ctx.box = [gate, dialogs, frame](const std::string& text, const std::string& title,
                                   dl::JobBoxKind kind) {
    // Jobs run off the GUI thread, so the box is posted and the job does not wait for an answer.
    gate->post([dialogs, frame, text, title, kind] {
      dialogs->message(frame, u8(text), u8(title), box_kind_of(kind));
    });
  };
  ctx.work_root = work_root;
  return ctx;
}

std::optional<std::string> DownloadFeature::folder_or_ask(const std::string& save_dir) {
  // A folder from the options is used as it stands; only an empty one opens the picker.
  if (!save_dir.empty()) return save_dir;
  std::string start;
  // The picker starts in the stored download folder, or with an empty path when none is stored.
  if (shell_.player_config_manager) start = shell_.player_config_manager->get_download_dir().value_or("");
  auto chosen = shell_.dialogs->pick_folder(shell_.frame, u8("选择视频保存目录"), u8(start));
  if (!chosen || chosen->empty()) return std::nullopt;
  std::string path = to_utf8(*chosen);
  std::error_code ec;
  // A relative path or one that is no directory is treated like a cancelled picker. The error_code
  // overload reports a failed lookup as false instead of throwing.
  if (!std::filesystem::path(path).is_absolute() || !std::filesystem::is_directory(path, ec))
    return std::nullopt;
  if (shell_.player_config_manager) {
    // Remembering the folder is only a convenience, so a failed save is logged and the download
    // still uses the chosen path.
    try {
      shell_.player_config_manager->set_download_dir(path);
    } catch (const std::exception& e) {
      log_warning(std::string("download folder not stored: ") + e.what());
    }
  }
  return path;
}

void DownloadFeature::on_download_video(int idx) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  // A copy, so the row keeps its values while message boxes run their own event loops.
  const Json row = shell_.results[idx];
  // Both the current list and the row must be multipart; a row of that type in another list is
  // handled as a whole video.
  const bool page = shell_.mode == modes::kMultipart && text_at(row, "type") == modes::kMultipart;
  dl::VideoIds ids = dl::row_video_ids(row);
  if (page) {
    try {
      std::string title = dl::page_download_title(text_at(shell_.mode_data, "title"), row);
      if (!ids.any()) {
        box("无法获取视频ID", "错误", BoxKind::Error);
        return;
      }
      auto cid = dl::row_cid(row);
      // A page with its own cid is downloaded by that cid. Without one it takes the whole-video
      // path, still under the page's title.
      if (cid)
        _show_quality_selection_dialog_for_part(ids.bvid, ids.aid, title, *cid, idx);
      else
        _show_quality_selection_dialog(ids.bvid, ids.aid, title, idx);
    } catch (const std::exception& e) {
      box(std::string("分P下载功能出错: ") + e.what(), "错误", BoxKind::Error);
    }
    return;
  }
  if (!ids.any()) {
    box("无法获取视频ID", "错误", BoxKind::Error);
    return;
  }
  _show_quality_selection_dialog(ids.bvid, ids.aid, dl::row_title(row), idx);
}

// Returns at once after starting the lookup. The flow continues in `go` when the answer arrives,
// with the busy state held in between.
void DownloadFeature::_show_quality_selection_dialog(const std::string& bvid, std::int64_t aid,
                                                     const std::string& title, int idx) {
  auto client = shell_.client;
  shell_.set_busy(true);
  // Serves both outcomes: a failed lookup passes a null record, so the user still gets the options
  // dialog. The busy state is cleared before that dialog opens.
  auto go = [this, bvid, aid, title, idx](const Json& quality) {
    shell_.set_busy(false);
    after_options(quality, bvid, aid, title, std::nullopt, idx);
  };
  ui::run_in_background(
      shell_.frame,
      [client, bvid, aid] {
        // An empty bvid and an aid of 0 both mean "not known" and are passed as nullopt: ids ("",
        // 42) ask with no bvid and aid 42.
        return client->get_video_quality_info(bvid.empty() ? std::nullopt : std::optional(bvid),
                                              aid ? std::optional(aid) : std::nullopt);
      },
      go, [go](const ui::WorkError&) { go(Json()); }, shell_.gate);
}

void DownloadFeature::_show_quality_selection_dialog_for_part(const std::string& bvid,
                                                              std::int64_t aid,
                                                              const std::string& title,
                                                              std::int64_t cid, int idx) {
  auto client = shell_.client;
  shell_.set_busy(true);
  // Differs from the whole-video version in carrying the page's cid through to after_options().
  auto go = [this, bvid, aid, title, cid, idx](const Json& quality) {
    shell_.set_busy(false);
    after_options(quality, bvid, aid, title, cid, idx);
  };
  ui::run_in_background(
      shell_.frame,
      [client, bvid, aid] {
        // The video's qualities, as its first page offers them.
        return client->get_video_quality_info(bvid.empty() ? std::nullopt : std::optional(bvid),
                                              aid ? std::optional(aid) : std::nullopt);
      },
      go, [go](const ui::WorkError&) { go(Json()); }, shell_.gate);
}

// Turns the answers into one of four starters: audio or video, each with or without a page's cid.
// A cancelled dialog ends the flow before anything is created.
void DownloadFeature::after_options(const Json& quality, const std::string& bvid, std::int64_t aid,
                                    const std::string& title, std::optional<std::int64_t> cid,
                                    int idx) {
  std::optional<Json> options = ask_options(title, quality);
  if (!options) return;
  std::int64_t audio_qn = int_at(*options, "audio_quality", 30280);
  // The default covers a missing value and this line covers an explicit 0, so both end as 30280.
  if (audio_qn == 0) audio_qn = 30280;
  std::string save_dir = text_at(*options, "save_dir");
  // The type is tested first because get<bool>() throws on a value that is not a boolean. A
  // missing or odd value therefore counts as false.
  if (member(*options, "audio_only").is_boolean() && (*options)["audio_only"].get<bool>()) {
    if (cid)
      _start_audio_download_with_cid(bvid, aid, title, *cid, audio_qn, save_dir, idx);
    else
      _start_audio_download(bvid, aid, title, audio_qn, save_dir, idx);
    return;
  }
  std::int64_t qn = int_at(*options, "quality", 64);
  bool danmaku = member(*options, "merge_danmaku").is_boolean() && (*options)["merge_danmaku"].get<bool>();
  if (cid)
    _start_download_with_cid(bvid, aid, title, *cid, qn, save_dir, danmaku, audio_qn, idx);
  else
    _start_download(bvid, aid, title, qn, save_dir, danmaku, audio_qn, idx);
}

std::optional<std::int64_t> DownloadFeature::_get_cid_for_download(const std::string&, std::int64_t,
                                                                   std::optional<int> idx) {
  // The index is checked against the results as they are now; a missing or outside index gives no
  // cid.
  if (idx && *idx >= 0 && *idx < static_cast<int>(shell_.results.size()))
    return dl::row_cid(shell_.results[*idx]);
  return std::nullopt;
}

// Common end of both video paths. The folder comes first, so a cancelled picker leaves no window
// behind; then come the job, the window and its handle, because the context needs the handle's
// cancel flag.
void DownloadFeature::_start_download(const std::string& bvid, std::int64_t aid,
                                      const std::string& title, std::int64_t qn,
                                      const std::string& save_dir, bool merge_danmaku,
                                      std::int64_t audio_qn, std::optional<int> idx,
                                      std::optional<std::int64_t> cid) {
  auto folder = folder_or_ask(save_dir);
  if (!folder) return;
  // A given cid wins and the row is then not consulted, so a job never carries both.
  auto job = job_for<dl::VideoJob>(bvid, aid, title, *folder, cid,
                                   cid ? std::nullopt : _get_cid_for_download(bvid, aid, idx));
  job.qn = qn;
  job.merge_danmaku = merge_danmaku;
  job.audio_qn = audio_qn;

  // Created with new and never deleted here: wx frees the window after its Destroy().
  auto* dlg = new dl::DownloadProgressDialog(shell_.frame, title, shell_.dialogs, shell_.gate);
  remember(dlg);
  auto handle = dlg->handle();
  dl::JobContext ctx = make_context(handle.cancel_flag());
  dl::VideoReport report;
  // Each callback holds its own copy of the handle, and the copies share one link, so they can be
  // called from the worker.
  report.status = [handle](const std::string& s) { handle.update_status(s); };
  report.part_failed = [handle](const std::string& s) { handle.part_failed(s); };
  report.video_progress = [handle](double p) { handle.update_video_progress(p); };
  report.audio_progress = [handle](double p) { handle.update_audio_progress(p); };
  // The work closure owns copies of job, context and report; nothing in it refers to this
  // function's locals.
  ui::run_in_background(
      dlg, [job, ctx, report] { return dl::run_video_job(job, ctx, report); },
      [dlg](dl::JobOutcome o) {
        // The user already knows about a cancel, so the window goes without a message. Other
        // outcomes, failures included, stay in the window through set_complete().
        if (o.cancelled) {
          dlg->Destroy();
          return;
        }
        dlg->handle().set_complete(o.success, o.message);
      },
      [dlg](const ui::WorkError& e) { dlg->handle().set_complete(false, e.message); }, shell_.gate);
}

void DownloadFeature::_start_download_with_cid(const std::string& bvid, std::int64_t aid,
                                               const std::string& title, std::int64_t cid,
                                               std::int64_t qn, const std::string& save_dir,
                                               bool merge_danmaku, std::int64_t audio_qn,
                                               std::optional<int> idx) {
  // Only reorders the arguments: cid moves to the last parameter, which stops _start_download from
  // looking at the row's own cid.
  _start_download(bvid, aid, title, qn, save_dir, merge_danmaku, audio_qn, idx, cid);
}

void DownloadFeature::_start_audio_download(const std::string& bvid, std::int64_t aid,
                                            const std::string& title, std::int64_t audio_qn,
                                            const std::string& save_dir, std::optional<int> idx,
                                            std::optional<std::int64_t> cid) {
  auto folder = folder_or_ask(save_dir);
  if (!folder) return;
  auto job = job_for<dl::AudioJob>(bvid, aid, title, *folder, cid,
                                   cid ? std::nullopt : _get_cid_for_download(bvid, aid, idx));
  job.audio_qn = audio_qn;
  // The time is fixed when the download starts, and the runtime hook replaces the system clock if
  // one is set.
  job.unix_time = runtime.unix_time ? runtime.unix_time() : static_cast<std::int64_t>(std::time(nullptr));

  auto* dlg = new dl::AudioDownloadProgressDialog(shell_.frame, title, shell_.dialogs, shell_.gate);
  remember(dlg);
  auto handle = dlg->handle();
  dl::JobContext ctx = make_context(handle.cancel_flag());
  dl::AudioReport report;
  report.status = [handle](const std::string& s) { handle.update_status(s); };
  report.progress = [handle](double p) { handle.update_progress(p); };
  std::string shown_folder = *folder;
  ui::run_in_background(
      dlg, [job, ctx, report] { return dl::run_audio_job(job, ctx, report); },
      [this, dlg, shown_folder](dl::JobOutcome o) {
        // Without success the window stays and shows the reason. With it, the window is replaced
        // by a box that names the folder, so set_complete(true) is not used on this path.
        if (!o.success) {
          dlg->handle().set_complete(false, o.message);
          return;
        }
        dlg->Destroy();
        // The box belongs to the main frame, so it does not depend on the window just destroyed.
        box("音频下载已完成！\n\n保存位置: " + shown_folder, "下载完成", BoxKind::Information);
        cleanup_after_download();
      },
      [dlg](const ui::WorkError& e) { dlg->handle().set_complete(false, "下载出错：" + e.message); },
      shell_.gate);
}

void DownloadFeature::_start_audio_download_with_cid(const std::string& bvid, std::int64_t aid,
                                                     const std::string& title, std::int64_t cid,
                                                     std::int64_t audio_qn,
                                                     const std::string& save_dir,
                                                     std::optional<int> idx) {
  _start_audio_download(bvid, aid, title, audio_qn, save_dir, idx, cid);
}

// Empties the whole cache, not just the entries of the finished download.
void DownloadFeature::cleanup_after_download() { dl::play_url_cache().clear(); }

// ---- batches -------------------------------------------------------------------

void DownloadFeature::on_batch_download() {
  if (shell_.results.empty()) {
    box("请先搜索视频后再使用批量下载功能", "提示", BoxKind::Information);
    return;
  }
  // The dialog and the job work on this copy of the results, so row positions stay fixed while the
  // user chooses.
  std::vector<Json> rows(shell_.results.begin(), shell_.results.end());
  std::optional<Json> options = ask_batch_options(rows);
  if (!options) return;
  // A missing or malformed "videos" member becomes an empty list and ends in the same warning as
  // unchecking everything.
  std::vector<Json> checked = json_rows(member(*options, "videos"));
  if (checked.empty()) {
    box("请至少选择一个视频", "提示", BoxKind::Warning);
    return;
  }
  bool audio_only = member(*options, "audio_only").is_boolean() && (*options)["audio_only"].get<bool>();
  std::int64_t audio_qn = int_at(*options, "audio_quality", 30280);
  if (audio_qn == 0) audio_qn = 30280;
  std::int64_t qn = int_at(*options, "quality", 64);
  bool danmaku = member(*options, "merge_danmaku").is_boolean() && (*options)["merge_danmaku"].get<bool>();
  std::string save_dir = text_at(*options, "save_dir");

  bool any_page = false;
  for (const auto& r : checked)
    if (text_at(r, "type") == modes::kMultipart) any_page = true;
  // One checked page in a multipart list sends the whole batch down the page route, where rows of
  // other types and pages without a cid are left out. Of 5 checked rows with 4 pages, 3 of them
  // with a cid, 3 are downloaded and counted.
  if (shell_.mode == modes::kMultipart && any_page) {
    std::vector<Json> parts;
    for (const auto& r : checked)
      if (text_at(r, "type") == modes::kMultipart && dl::row_cid(r)) parts.push_back(r);
    if (parts.empty()) {
      box("没有找到有效的分P项目", "提示", BoxKind::Warning);
      return;
    }
    if (audio_only)
      _start_batch_parts_download(parts, std::nullopt, save_dir, false, audio_qn, true);
    else
      _start_batch_parts_download(parts, qn, save_dir, danmaku, audio_qn, false);
    return;
  }
  if (audio_only)
    _start_batch_audio_download(checked, audio_qn, save_dir);
  else
    _start_batch_download(checked, qn, save_dir, danmaku, audio_qn);
}

namespace {

// Adapts the window's handle to the plain callbacks a batch job expects, so the job code knows
// nothing of the window.
dl::BatchReport batch_report(const dl::BatchDownloadProgressDialog::Handle& h) {
  dl::BatchReport r;
  r.progress = [h](int n, const std::string& s) { h.update_progress(n, s); };
  r.item_done = [h](int n, const std::string& s) { h.item_done(n, s); };
  r.status = [h](const std::string& s) { h.update_status(s); };
  r.file_progress = [h](double p, const std::string& name) { h.update_file_progress(p, name); };
  r.reset_file_progress = [h] { h.reset_file_progress(); };
  return r;
}

// Shared ending for the three batch kinds: a cancelled batch closes its window, a finished one
// shows its totals, and an exception from the work shows as an error.
template <class Work>
void run_batch(dl::BatchDownloadProgressDialog* dlg, Work work, std::shared_ptr<UiGate> gate) {
  ui::run_in_background(
      dlg, std::move(work),
      [dlg](dl::BatchOutcome o) {
        if (o.cancelled) {
          dlg->Destroy();
          return;
        }
        dlg->handle().set_complete(o.success_count, o.failed_count, o.failed);
      },
      [dlg](const ui::WorkError& e) { dlg->handle().set_error(e.message); }, std::move(gate));
}

}  // namespace

// Every checked row goes in, so the window's total and the job's row count are the same number.
void DownloadFeature::_start_batch_download(const std::vector<Json>& videos, std::int64_t qn,
                                            const std::string& save_dir, bool merge_danmaku,
                                            std::int64_t audio_qn) {
  auto folder = folder_or_ask(save_dir);
  if (!folder) return;
  dl::BatchJob job;
  job.rows = videos;
  job.qn = qn;
  job.save_dir = *folder;
  job.merge_danmaku = merge_danmaku;
  job.audio_qn = audio_qn;
  auto* dlg = new dl::BatchDownloadProgressDialog(shell_.frame, static_cast<int>(videos.size()), false,
                                                  shell_.dialogs, shell_.gate);
  remember(dlg);
  auto h = dlg->handle();
  dl::JobContext ctx = make_context(h.cancel_flag());
  dl::BatchReport report = batch_report(h);
  run_batch(dlg, [job, ctx, report] { return dl::run_video_batch(job, ctx, report); }, shell_.gate);
}

void DownloadFeature::_start_batch_audio_download(const std::vector<Json>& videos,
                                                  std::int64_t audio_qn,
                                                  const std::string& save_dir) {
  auto folder = folder_or_ask(save_dir);
  if (!folder) return;
  dl::BatchJob job;
  job.rows = videos;
  // qn is not set, as an audio batch has no video quality to choose.
  job.save_dir = *folder;
  job.audio_qn = audio_qn;
  job.unix_time = runtime.unix_time ? runtime.unix_time() : static_cast<std::int64_t>(std::time(nullptr));
  auto* dlg = new dl::BatchDownloadProgressDialog(shell_.frame, static_cast<int>(videos.size()), true,
                                                  shell_.dialogs, shell_.gate);
  remember(dlg);
  auto h = dlg->handle();
  // Sent before the worker starts, so it comes ahead of the job's own status texts.
  h.update_status("准备批量下载音频...");
  dl::JobContext ctx = make_context(h.cancel_flag());
  dl::BatchReport report = batch_report(h);
  run_batch(dlg, [job, ctx, report] { return dl::run_audio_batch(job, ctx, report); }, shell_.gate);
}

void DownloadFeature::_start_batch_parts_download(const std::vector<Json>& parts,
                                                  std::optional<std::int64_t> qn,
                                                  const std::string& save_dir, bool merge_danmaku,
                                                  std::int64_t audio_qn, bool audio_only) {
  auto folder = folder_or_ask(save_dir);
  if (!folder) return;
  dl::BatchJob job;
  job.rows = parts;
  // The audio-only caller passes no video quality; 64 only fills the field then.
  job.qn = qn.value_or(64);
  job.save_dir = *folder;
  // Audio files get no subtitle track, so the option is forced off whatever the caller passed.
  job.merge_danmaku = !audio_only && merge_danmaku;
  job.audio_qn = audio_qn;
  // Taken now: going to another list meanwhile changes no name.
  std::string video_title = text_at(shell_.mode_data, "title");
  // The total counts only the pages that passed the cid filter, so the gauge can reach its end.
  auto* dlg = new dl::BatchDownloadProgressDialog(shell_.frame, static_cast<int>(parts.size()),
                                                  audio_only, shell_.dialogs, shell_.gate);
  remember(dlg);
  auto h = dlg->handle();
  dl::JobContext ctx = make_context(h.cancel_flag());
  dl::BatchReport report = batch_report(h);
  run_batch(
      dlg,
      [job, video_title, audio_only, ctx, report] {
        // One function handles both kinds of page batch; the flag is passed along to tell it
        // which.
        return dl::run_parts_batch(job, video_title, audio_only, ctx, report);
      },
      shell_.gate);
}

}  // namespace vorlent::app
