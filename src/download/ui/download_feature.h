#pragma once
// Downloads from the main list: one video or page, its audio alone, and
// batches of rows or pages, each with its progress window. The jobs run on
// workers; the windows only show what they report.
#include <type_traits>  // before wx/weakref.h, which needs it

#include <wx/window.h>
#include <wx/weakref.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ports/download_port.h"
#include "app/shell/shell.h"
#include "download/download_jobs.h"
#include "download/ffmpeg_probe.h"
#include "service/runtime.h"

namespace vorlent::download {
class ProgressFrame;
}

namespace vorlent::app {

using service::Json;

class DownloadFeature : public DownloadPort {
 public:
  explicit DownloadFeature(Shell& shell);

  void on_download_video(int idx) override;
  void on_batch_download() override;

  void _show_quality_selection_dialog(const std::string& bvid, std::int64_t aid,
                                      const std::string& title, int idx);
  void _show_quality_selection_dialog_for_part(const std::string& bvid, std::int64_t aid,
                                               const std::string& title, std::int64_t cid, int idx);
  // GUI thread: the cid the row `idx` carries (the worker asks the
  // service when there is none).
  std::optional<std::int64_t> _get_cid_for_download(const std::string& bvid, std::int64_t aid,
                                                    std::optional<int> idx);
  void _start_download(const std::string& bvid, std::int64_t aid, const std::string& title,
                       std::int64_t qn, const std::string& save_dir, bool merge_danmaku = false,
                       std::int64_t audio_qn = 30280, std::optional<int> idx = std::nullopt,
                       std::optional<std::int64_t> cid = std::nullopt);
  void _start_download_with_cid(const std::string& bvid, std::int64_t aid, const std::string& title,
                                std::int64_t cid, std::int64_t qn, const std::string& save_dir,
                                bool merge_danmaku = false, std::int64_t audio_qn = 30280,
                                std::optional<int> idx = std::nullopt);

  void _start_audio_download(const std::string& bvid, std::int64_t aid, const std::string& title,
                             std::int64_t audio_qn, const std::string& save_dir,
                             std::optional<int> idx = std::nullopt,
                             std::optional<std::int64_t> cid = std::nullopt);
  void _start_audio_download_with_cid(const std::string& bvid, std::int64_t aid,
                                      const std::string& title, std::int64_t cid,
                                      std::int64_t audio_qn, const std::string& save_dir,
                                      std::optional<int> idx = std::nullopt);
  void cleanup_after_download();

  void _start_batch_download(const std::vector<Json>& videos, std::int64_t qn,
                             const std::string& save_dir, bool merge_danmaku,
                             std::int64_t audio_qn);
  void _start_batch_audio_download(const std::vector<Json>& videos, std::int64_t audio_qn,
                                   const std::string& save_dir);
  void _start_batch_parts_download(const std::vector<Json>& parts, std::optional<std::int64_t> qn,
                                   const std::string& save_dir, bool merge_danmaku,
                                   std::int64_t audio_qn, bool audio_only = false);

  // The probe on a worker; `callback` gets the record on the GUI thread.
  void _check_ffmpeg_async(std::function<void(download::FfmpegCheckResult)> callback);
  // The probe, its box, and the command (or nothing). From the GUI thread
  // it waits without taking user input; from a worker it waits, and only
  // the box is queued.
  std::optional<std::string> _check_ffmpeg();
  static std::string _sanitize_filename(const std::string& filename);

  // ---- seams ---------------------------------------------------------------
  // The probe; by default ffmpeg on PATH, then the copy beside the program.
  std::function<download::FfmpegCheckResult()> probe;
  // The folder under which "bili_download" is made; empty: the system's.
  std::filesystem::path work_root;
  service::Runtime runtime = service::Runtime::real();
  // The option dialogs, run modally; nothing when cancelled.
  std::function<std::optional<Json>(const std::string& title, const Json& quality_info)> ask_options;
  std::function<std::optional<Json>(const std::vector<Json>& rows)> ask_batch_options;
  // The progress window opened last (tests look at it).
  wxWindow* last_progress_window() const { return last_window_.get(); }

 private:
  download::JobContext make_context(std::shared_ptr<std::atomic<bool>> cancel);
  // Worker-callable: the probe, its box queued, the command.
  std::function<std::optional<std::string>()> ffmpeg_finder();
  void box(const std::string& text, const std::string& title, BoxKind kind);
  // The save folder, asked when empty; nothing when the chooser was cancelled.
  std::optional<std::string> folder_or_ask(const std::string& save_dir);
  void after_options(const Json& options, const std::string& bvid, std::int64_t aid,
                     const std::string& title, std::optional<std::int64_t> cid, int idx);
  // The window shown last, for tests; it says its progress by the shell's clock.
  void remember(download::ProgressFrame* w);

  Shell& shell_;
  wxWeakRef<wxWindow> last_window_;
};

}  // namespace vorlent::app
