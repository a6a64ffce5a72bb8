/*
 * Carries one record through the whole upload: it checks the video files, sends the cover, sends
 * the videos in order and submits them with the cover's address. run_upload reports through Emit,
 * which skips unset callbacks and masks the session's cookie values in log lines and speech. The
 * overall gauge stands at 0 for the cover, runs from 10 towards 90 over the files, and reaches 100
 * after the submission. Failures inside are thrown as exceptions and end as a Failed outcome with
 * a masked error.
 */
#include "upload/upload_job.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "service/bili_api.h"

namespace vorlent::upload {

// With three files the starts are 10, 36 and 63: for the second, 1 / 3 * 80 + 10 is 36.67, cut to
// 36. The cast to double keeps (i - 1) / n from being an integer division.
int overall_percent(int i, int n) {
  if (n <= 0) return 10;
  return static_cast<int>(static_cast<double>(i - 1) / n * 80 + 10);
}

std::string speed_text(double speed) {
  char buf[64];
  // The comparison is false for NaN too, so NaN and negative speeds print as 0.00.
  std::snprintf(buf, sizeof buf, "%.2fMB/s", speed > 0 ? speed : 0.0);
  return buf;
}

// Takes bytes and a speed in units of 1048576 bytes per second. With 157286400 bytes left at 2.5,
// 150 / 2.5 gives 60 seconds, shown as "1分0秒".
std::string remaining_text(std::int64_t uploaded, std::int64_t total, double speed) {
  if (!(speed > 0)) return "计算中...";
  double seconds = static_cast<double>(total - uploaded) / 1048576.0 / speed;
  // More uploaded than the total counts as nothing remaining.
  if (seconds < 0) seconds = 0;
  auto whole = static_cast<std::int64_t>(seconds);
  return std::to_string(whole / 60) + "分" + std::to_string(whole % 60) + "秒";
}

std::string progress_label(const std::string& name, std::int64_t uploaded, std::int64_t total,
                           double speed) {
  return "上传: " + name + " | 速度: " + speed_text(speed) + " | 剩余: " +
         remaining_text(uploaded, total, speed);
}

// Cuts the fraction, so 999 of 1000 gives 99. There is no upper limit here; the window's gauge
// clamps.
int progress_percent(std::int64_t uploaded, std::int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(static_cast<double>(uploaded) / static_cast<double>(total) * 100);
}

std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    if (s.size() < 4) continue;  // too short to tell from ordinary text
    // The search resumes behind the three stars just written: masking "secret" in "a=secret;"
    // replaces at 2 and goes on from 5.
    for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 3))
      text.replace(pos, s.size(), "***");
  }
  return text;
}

// The error_code overloads report through ec instead of throwing. A folder is not a regular file
// and gets the "not found" text.
std::string video_file_problem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "文件不存在: " + path;
  auto size = fs::file_size(path, ec);
  if (ec) return "无法读取文件: " + path;
  if (size == 0) return "文件为空: " + path;
  // The size can be known for a file that may not be read, so one byte is really read.
  std::ifstream in(path, std::ios::binary);
  char byte;
  if (!in || !in.read(&byte, 1)) return "无法读取文件: " + path;
  return "";
}

namespace {

// Holds the events by reference, so it must not outlive them.
struct Emit {
  const UploadEvents& ev;
  std::vector<std::string> secrets;
  void log(const std::string& line) const {
    if (ev.log) ev.log(mask_secrets(line, secrets));
  }
  void overall(int p, const std::string& label) const {
    if (ev.overall) ev.overall(p, label);
  }
  void current(int p, const std::string& label) const {
    if (ev.current) ev.current(p, label);
  }
  void speak(const std::string& text) const {
    if (ev.speak) ev.speak(mask_secrets(text, secrets));
  }
  void sleep(double s) const {
    if (ev.sleep)
      ev.sleep(s);
    else
      std::this_thread::sleep_for(std::chrono::duration<double>(s));
  }
};

}  // namespace

UploadOutcome run_upload(service::BiliClient& client, const UploadRecord& record,
                         const UploadFlags& flags, const UploadEvents& events) {
  // Declared outside the try so that the catch blocks and the last log line can still mask with
  // the secrets.
  Emit out{events, {}};
  UploadOutcome outcome;
  try {
    // Whatever the service gave this session never reaches the log field.
    for (const auto& [name, value] : client.get_cookies_dict()) out.secrets.push_back(value);

    const int n = static_cast<int>(record.video_files.size());
    out.log("开始上传封面...");
    out.overall(0, "上传封面中...");
    // Refused before anything is sent, rather than after the first files.
    for (const auto& path : record.video_files)
      if (auto problem = video_file_problem(path); !problem.empty()) throw service::BiliApiError(problem);
    const std::string cover_url = client.upload_cover_file(record.cover_path);
    // A reply without an address is treated as a failure before any video is sent.
    if (cover_url.empty()) throw service::BiliApiError("上传封面失败: 服务器未返回封面地址");
    out.log("封面上传成功: " + cover_url);

    service::Json videos = service::Json::array();
    for (int i = 1; i <= n; ++i) {
      // A cancel during one file takes effect here, before the next begins.
      if (flags.cancelled) {
        out.log("用户取消上传");
        outcome.kind = UploadOutcome::Kind::Cancelled;
        return outcome;
      }
      const std::string& path = record.video_files[static_cast<size_t>(i - 1)];
      const std::string name = base_name(path);
      const std::string of_n = std::to_string(i) + "/" + std::to_string(n);
      out.log("开始上传视频 " + of_n + ": " + name);
      out.speak("开始上传视频 " + of_n + ": " + name);
      out.overall(overall_percent(i, n), "上传视频 " + of_n);
      out.current(0, "上传: " + name);
      // The last tenth spoken for this file; it starts again at 0 for each one.
      int spoken_decile = 0;
      // Runs on a chunk thread under the client's progress lock: waiting
      // here holds the other chunk threads at their next report as well.
      auto on_progress = [&](std::int64_t uploaded, std::int64_t total, double speed) {
        while (flags.paused && !flags.cancelled) out.sleep(0.1);
        // Reports after a cancel are dropped, including those released from a pause.
        if (flags.cancelled) return;
        const int percent = progress_percent(uploaded, total);
        out.current(percent, progress_label(name, uploaded, total, speed));
        const int decile = percent / 10;
        // Reports of 12, 19 and 34 percent speak 10% and 30%: 19 is still in the first tenth, and
        // 20 is skipped over. The full 100 is left to the completion message.
        if (decile > spoken_decile && decile < 10) {
          spoken_decile = decile;
          out.speak("当前文件 " + std::to_string(decile * 10) + "%");
        }
      };
      // on_progress refers to locals of this loop pass, so it must not be called once this call
      // has returned.
      videos.push_back(client.upload_video_file(path, on_progress, 3));
      out.log("视频 " + std::to_string(i) + " 上传完成");
      out.speak("视频 " + of_n + " 上传完成");
      out.current(100, "完成: " + name);
    }
    // Catches a cancel during the last file. A later one is not read here; the submission goes
    // through and on_completed withholds the success box.
    if (flags.cancelled) {
      outcome.kind = UploadOutcome::Kind::Cancelled;
      return outcome;
    }
    out.log("提交稿件...");
    out.overall(90, "提交稿件中...");
    service::Json data =
        client.submit_video(videos, cover_url, record.title, record.copyright, record.tid, record.tag,
                            record.desc, {{"source", record.source}});
    outcome.bvid = service::text_at(data, "bvid");
    outcome.aid = service::int_at(data, "aid", 0);
    // Without this number the submission counts as failed, even though submit_video returned.
    if (outcome.bvid.empty()) throw service::BiliApiError("提交稿件失败: 服务器未返回BV号");
    out.log("稿件提交成功！");
    out.log("AV号: " + std::to_string(outcome.aid));
    out.log("BV号: " + outcome.bvid);
    out.overall(100, "上传完成！");
    // Not spoken: the window's box says the outcome, and the screen reader
    // reads it there.
    outcome.kind = UploadOutcome::Kind::Submitted;
    return outcome;
  } catch (const std::exception& e) {
    // Drops whatever the submission had already filled in, so a failure carries only its error.
    outcome = {};
    outcome.kind = UploadOutcome::Kind::Failed;
    outcome.error = mask_secrets(e.what(), out.secrets);
  } catch (...) {
    outcome = {};
    // The kind is already Failed, the default of a fresh outcome.
    outcome.error = "未知错误";
  }
  // Only the two catch blocks lead here; every other path has returned.
  out.log("上传失败: " + outcome.error);
  return outcome;
}

}  // namespace vorlent::upload
