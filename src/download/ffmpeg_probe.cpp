/*
 * Finds an ffmpeg that really runs by starting it with -version, first by its bare name through
 * PATH, then as a copy in the given folder. The returned result holds either a path or an error
 * with its type, not both. A path or an error from the first attempt ends the search, and the
 * general not-found text is set only when both attempts leave the result empty.
 */
#include "download/ffmpeg_probe.h"

#include <cerrno>
#include <cstring>

namespace vorlent::download {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTimedOut = "检测到ffmpeg但执行超时,请检查ffmpeg是否正常工作。";
constexpr const char* kNoPermission = "检测到ffmpeg但没有执行权限,请检查文件权限设置。";
constexpr const char* kRunErrorHead = "执行ffmpeg时出错: ";
constexpr const char* kRunErrorTail = "\n请检查ffmpeg是否正确安装。";
constexpr const char* kLocalHead = "本地ffmpeg.exe存在但无法执行: ";
constexpr const char* kLocalTail = "\n请重新下载ffmpeg或检查文件完整性。";
constexpr const char* kNotFound =
    "未检测到ffmpeg,高质量视频下载后无法自动合并音视频。\n\n请确认:\n"
    "1. ffmpeg已正确安装并添加到系统PATH环境变量\n2. 重启终端/程序以刷新环境变量\n"
    "3. 或将ffmpeg.exe放到程序目录下\n\n下载地址: https://ffmpeg.org/download.html";

void set_error(FfmpegCheckResult& r, std::string text, const char* type) {
  r.error = std::move(text);
  r.error_type = type;
}

}  // namespace

std::string ffmpeg_box_title(const std::string& error_type) {
  if (error_type == "warning") return "警告";
  if (error_type == "error") return "错误";
  return "提示";
}

FfmpegCheckResult probe_ffmpeg(const fs::path& script_dir, const ProgramRunner& run_given) {
  // An empty runner falls back to the real process call; a caller that passes its own decides what
  // each probe sees.
  ProgramRunner run = run_given ? run_given : [](const std::vector<std::string>& argv, double limit) {
    return platform::run_program(argv, limit, 64 * 1024);
  };
  FfmpegCheckResult result;

  platform::ProgramResult on_path = run({"ffmpeg", "-version"}, kFfmpegProbeLimit);
  if (on_path.timed_out) {
    set_error(result, kTimedOut, "warning");
  } else if (on_path.started()) {
    // A non-zero exit sets neither path nor error, so the local copy still gets its turn, just as
    // after ENOENT or ENOTDIR.
    if (on_path.exit_status == 0) result.path = "ffmpeg";
  } else if (on_path.start_error == EACCES) {
    set_error(result, kNoPermission, "error");
  } else if (on_path.start_error != ENOENT && on_path.start_error != ENOTDIR) {
    set_error(result, kRunErrorHead + std::string(std::strerror(on_path.start_error)) + kRunErrorTail,
              "error");
  }

  if (!result.path && !result.error) {
    fs::path local = script_dir / kFfmpegLocalName;
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link named ffmpeg still counts as
    // present and is tried.
    if (!script_dir.empty() && fs::exists(fs::symlink_status(local, ec)) && !fs::is_directory(local, ec)) {
      platform::ProgramResult here = run({local.string(), "-version"}, kFfmpegProbeLimit);
      if (here.timed_out) {
        set_error(result, kLocalHead + std::string("timed out after 15 seconds") + kLocalTail, "error");
      } else if (!here.started()) {
        set_error(result, kLocalHead + std::string(std::strerror(here.start_error)) + kLocalTail,
                  "error");
      } else if (here.exit_status == 0) {
        // A local copy that starts but exits non-zero leaves the result empty and ends in the
        // not-found text below.
        result.path = local.string();
      }
    }
  }

  if (!result.path && !result.error) set_error(result, kNotFound, "info");
  return result;
}

}  // namespace vorlent::download
