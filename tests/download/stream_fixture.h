/*
 * Gives download tests real media, service replies and the means to inspect what was saved. A test
 * serves the bytes from media() at the addresses that dash_reply writes, lets the download run and
 * then examines the output file's streams. Two folder helpers show which files were saved and
 * whether work files remain. Failures of ffmpeg and ffprobe are reported through gtest, so the
 * helpers belong inside a running test.
 */
#pragma once
// Streams made by ffmpeg for this run, the play-URL replies that point at
// them on a pinned CDN host, and ffprobe's view of a result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/process.h"
#include "temp_dir.h"

namespace vorlent::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::run_program;

inline constexpr const char* kCdn = "upos-sz-upcdnbda2.bilivideo.com";
inline const std::string kCdnUrl = std::string("https://") + kCdn;

struct Media {
  std::string video, audio, mp4;
  Media() {
    // Made, read and gone: the streams are kept in memory only.
    TempDir dir;
    auto v = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc=duration=1:size=160x120:rate=10", "-c:v", "mpeg4", "-y",
                          (dir / "v.mp4").string()}, 60);
    auto a = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                          "-y", (dir / "a.m4a").string()}, 60);
    // Needs both earlier files. -c copy joins them without encoding, so mp4 holds the same encoded
    // streams as video and audio.
    auto m = run_program({"ffmpeg", "-v", "error", "-i", (dir / "v.mp4").string(), "-i",
                          (dir / "a.m4a").string(), "-c", "copy", "-y", (dir / "m.mp4").string()}, 60);
    EXPECT_TRUE(v.succeeded() && a.succeeded() && m.succeeded()) << v.errors << a.errors << m.errors;
    video = read_file(dir / "v.mp4");
    audio = read_file(dir / "a.m4a");
    mp4 = read_file(dir / "m.mp4");
  }
};

// Encodes on the first call and returns the same object afterwards. Callers share it and must not
// change its strings. It is never deleted, so it stays usable until the program ends.
inline Media& media() {
  static Media* m = new Media;
  return *m;
}

inline json streams(const fs::path& file) {
  auto r = run_program({"ffprobe", "-v", "error", "-show_entries",
                        "stream=codec_type,codec_name:stream_tags=language", "-of", "json", file.string()},
                       60);
  EXPECT_TRUE(r.succeeded()) << r.errors;
  return json::parse(r.output, nullptr, false).value("streams", json::array());
}

inline int count_of(const json& s, const std::string& type) {
  int n = 0;
  for (const auto& e : s) n += e.value("codec_type", "") == type;
  return n;
}

inline bool has_danmaku_track(const json& s) {
  for (const auto& e : s)
    if (e.value("codec_name", "") == "mov_text" && e["tags"].value("language", "") == "chi") return true;
  return false;
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  // With an error code a missing folder gives an empty list instead of an exception.
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting by bytes lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Everything under the "bili_download" folder of a temporary root.
inline size_t work_entries(const fs::path& root) {
  // Folders count as well as files, at any depth; a missing folder gives 0.
  size_t n = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(root / "bili_download", ec)) (void)e, ++n;
  return n;
}

inline const std::string kDanmakuXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><d p=\"0.5,1,25,16777215,0,0,0,0\">你好</d></i>";

// Writes one entry per id. All videos share one address and all audios another, so the same bytes
// arrive whichever quality is chosen: tag "s" gives /s/v.m4s and /s/a.m4s. The address key is
// base_url for video and baseUrl for audio, so a reader must accept both spellings.
inline json dash_reply(const std::string& tag, json video_ids = {80}, json audio_ids = {30280}) {
  json videos = json::array(), audios = json::array();
  for (auto id : video_ids) videos.push_back({{"id", id}, {"base_url", kCdnUrl + "/" + tag + "/v.m4s?upsig=S"}});
  for (auto id : audio_ids) audios.push_back({{"id", id}, {"baseUrl", kCdnUrl + "/" + tag + "/a.m4s?upsig=S"}});
  return {{"code", 0}, {"message", "0"}, {"data", {{"dash", {{"video", videos}, {"audio", audios}}}}}};
}

}  // namespace vorlent::testing
