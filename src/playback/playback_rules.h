#pragma once
// The decisions of starting a playback as plain functions: which stream of a
// play-URL reply plays, which audio stream the audio player gets, whether a
// saved position is resumed, the PotPlayer command line and the page the
// browser opens. No window and no network here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::playback {

using service::Json;

// "http://" or "https://" at the start.
bool is_http_url(const std::string& url);
// "BV" and ten letters or digits: the only form a page URL is built from.
bool is_well_formed_bvid(const std::string& bvid);

// The video page on the main site: /video/<bvid>, else /video/av<aid>;
// nullopt when neither id is usable.
std::optional<std::string> video_page_url(const std::string& main_site, const std::string& bvid,
                                          std::int64_t aid);

// The room's id for a video: the bvid, or "av" + aid; empty without an aid.
std::string sync_video_id(const std::string& bvid, std::int64_t aid);

// The stream chosen from a play-URL reply.
struct VideoStream {
  std::string url;       // may be empty or not http(s): the caller checks
  std::string audio_url; // interactive nodes only
};
// nullopt when the reply has no stream ("未找到可用的视频流").
std::optional<VideoStream> choose_video_stream(const Json& play_info, bool is_interactive);

// The audio stream choice of a play-URL reply (DASH first, then the MP4).
struct AudioStreamChoice {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string quality;  // "音频流" or "MP4音频"
};
std::optional<AudioStreamChoice> choose_audio_stream(const Json& play_info);

// The reply's `_headers` as name/value pairs, in the reply's order.
std::vector<std::pair<std::string, std::string>> headers_of(const Json& play_info);

// Playback memory: the start time for a saved position, or "ask".
enum class ResumeChoice { FromStart, Resume, Ask };
ResumeChoice decide_resume(const std::string& memory_mode, std::int64_t saved_seconds);
// "检测到您上次播放到 M:SS，是否从此处继续播放？"
std::string resume_prompt_text(std::int64_t saved_seconds);
inline constexpr const char* kResumeTitle = "恢复播放";
inline constexpr const char* kResumeYes = "是(&Y)";
inline constexpr const char* kResumeNo = "否，从头播放(&N)";

// PotPlayer's arguments after the executable: the URL, the referer, the user
// agent and, when the file exists, the subtitle.
std::vector<std::string> potplayer_arguments(
    const std::string& executable, const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headers,
    const std::optional<std::string>& danmaku_path, const std::string& default_referer);

// Writes `content` into a new file `bilibili_danmaku_<cid>_<random>.ass` in
// `folder`, created exclusively and readable by the user only. Throws
// std::runtime_error when it cannot; no file is left behind then.
std::filesystem::path write_danmaku_temp_file(const std::filesystem::path& folder,
                                              std::int64_t cid, const std::string& content);

}  // namespace vorlent::playback
