#pragma once
// The two ffmpeg runs that join downloaded streams: video with audio, and a
// video with the danmaku ASS file as a soft subtitle track. ffmpeg writes a
// work file beside the output that replaces the output only after it
// succeeded, so a failed merge keeps the older file.
#include <filesystem>
#include <string>
#include <vector>

namespace vorlent::download {

// The argument vectors, program path first. Paths are made absolute, so a
// name like "-x" or "a:b" is never read as an option or a protocol.
std::vector<std::string> merge_audio_video_args(const std::string& ffmpeg_path,
                                                const std::filesystem::path& video_path,
                                                const std::filesystem::path& audio_path,
                                                const std::filesystem::path& work_path);
std::vector<std::string> merge_subtitle_args(const std::string& ffmpeg_path,
                                             const std::filesystem::path& video_path,
                                             const std::filesystem::path& ass_path,
                                             const std::filesystem::path& work_path);

// What ffmpeg writes before it succeeded: the output's name with
// ".merging.mp4" appended (the ".mp4" ending picks ffmpeg's MP4 writer).
std::filesystem::path merge_work_path(const std::filesystem::path& output_path);

// True; raises DownloadError("ffmpeg合并失败") on a non-zero exit, or the
// system's error text when ffmpeg cannot be started.
bool merge_audio_video(const std::string& ffmpeg_path, const std::filesystem::path& video_path,
                       const std::filesystem::path& audio_path,
                       const std::filesystem::path& output_path);
// True; raises DownloadError("字幕嵌入失败: " + ffmpeg's error output, or
// "未知错误" when it said nothing).
bool merge_video_with_subtitle(const std::string& ffmpeg_path,
                               const std::filesystem::path& video_path,
                               const std::filesystem::path& ass_path,
                               const std::filesystem::path& output_path);

// Text captured from ffmpeg as UTF-8 with undecodable bytes dropped.
std::string utf8_dropping_invalid(std::string_view bytes);

}  // namespace vorlent::download
