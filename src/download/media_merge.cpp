/*
 * Builds ffmpeg command lines that join video with audio or with subtitles, and runs them. ffmpeg
 * writes to a work name beside the output, which is renamed over the output only after exit 0, so
 * an existing output stays intact when a merge fails. Both merge calls return true or throw
 * DownloadError, with ffmpeg's own words added in the subtitle case.
 */
#include "download/media_merge.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "download/download_error.h"
#include "platform/process.h"

namespace vorlent::download {

namespace fs = std::filesystem;

namespace {

// An absolute path cannot be taken for an option, as a relative name starting with "-" would be.
// If it cannot be worked out, the path is used as given.
std::string absolute_text(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal().string();
}

// ffmpeg's error output can run to megabytes; the end says what failed.
constexpr size_t kKeptErrorBytes = 8192;

// `replaced` is true only after both exit 0 and the rename. A failed start or rename throws
// instead, so a returned false means that ffmpeg itself did not succeed.
struct MergeOutcome {
  platform::ProgramResult run;
  bool replaced = false;
};

// Runs ffmpeg into the work name and renames it over the output after exit 0.
MergeOutcome run_merge(const std::vector<std::string>& argv, const fs::path& work,
                       const fs::path& output) {
  ::unlink(work.c_str());
  MergeOutcome m;
  m.run = platform::run_program(argv, 0, kKeptErrorBytes);
  if (!m.run.started()) throw DownloadError(std::strerror(m.run.start_error));
  if (m.run.exit_status == 0) {
    if (::rename(work.c_str(), output.c_str()) == 0) {
      m.replaced = true;
    } else {
      // Saved first because the unlink that follows may overwrite errno.
      int saved = errno;
      ::unlink(work.c_str());
      throw DownloadError(std::string("无法保存合并的文件: ") + std::strerror(saved));
    }
  } else {
    ::unlink(work.c_str());
  }
  return m;
}

}  // namespace

std::string utf8_dropping_invalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    // The length check comes first, so the loop cannot read past the end.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      // E0 with a second byte below A0 is an overlong form, and ED with A0 or more is a surrogate:
      // ED A0 80 would be U+D800.
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      // F0 below 90 is overlong again, and F4 from 90 up lies beyond U+10FFFF.
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (!ok) {
      // Only one byte is dropped before trying again, so a valid character after a broken one
      // survives: E4 41 gives "A". This also clears a character cut in half where the kept error
      // text begins.
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

fs::path merge_work_path(const fs::path& output_path) {
  // The suffix is added to the whole name, so out.mp4 becomes out.mp4.merging.mp4. It stays in the
  // output's folder for the rename, and its .mp4 ending tells ffmpeg which container to write.
  fs::path p(absolute_text(output_path));
  p += ".merging.mp4";
  return p;
}

std::vector<std::string> merge_audio_video_args(const std::string& ffmpeg_path,
                                                const fs::path& video_path,
                                                const fs::path& audio_path,
                                                const fs::path& work_path) {
  return {ffmpeg_path, "-i", absolute_text(video_path), "-i", absolute_text(audio_path),
          "-c",        "copy", "-y", absolute_text(work_path)};
}

std::vector<std::string> merge_subtitle_args(const std::string& ffmpeg_path,
                                             const fs::path& video_path, const fs::path& ass_path,
                                             const fs::path& work_path) {
  // The order matters: the later -c:s overrides -c copy for subtitles alone, since MP4 takes
  // mov_text and not ASS, while picture and sound are copied without re-encoding.
  return {ffmpeg_path,       "-i",           absolute_text(video_path),
          "-i",              absolute_text(ass_path), "-c",
          "copy",            "-c:s",         "mov_text",
          "-metadata:s:s:0", "language=chi", "-metadata:s:s:0",
          "title=弹幕",      "-y",           absolute_text(work_path)};
}

bool merge_audio_video(const std::string& ffmpeg_path, const fs::path& video_path,
                       const fs::path& audio_path, const fs::path& output_path) {
  fs::path work = merge_work_path(output_path);
  MergeOutcome m = run_merge(merge_audio_video_args(ffmpeg_path, video_path, audio_path, work),
                             work, fs::path(absolute_text(output_path)));
  if (!m.replaced) {
    log_warning("ffmpeg合并失败, 退出状态 " + std::to_string(m.run.exit_status));
    throw DownloadError("ffmpeg合并失败");
  }
  return true;
}

bool merge_video_with_subtitle(const std::string& ffmpeg_path, const fs::path& video_path,
                               const fs::path& ass_path, const fs::path& output_path) {
  fs::path work = merge_work_path(output_path);
  MergeOutcome m = run_merge(merge_subtitle_args(ffmpeg_path, video_path, ass_path, work), work,
                             fs::path(absolute_text(output_path)));
  if (!m.replaced) {
    std::string said = utf8_dropping_invalid(m.run.errors);
    // Output of nothing but blanks counts as none, so the message does not end in empty space.
    bool blank = said.find_first_not_of(" \t\r\n") == std::string::npos;
    throw DownloadError("字幕嵌入失败: " + (blank ? std::string("未知错误") : said));
  }
  return true;
}

}  // namespace vorlent::download
