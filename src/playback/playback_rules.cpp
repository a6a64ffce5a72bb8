/*
 * Picks stream addresses out of a play-URL reply and prepares what a playback start needs around
 * them: page address, resume decision, external player arguments and subtitle file. The stream
 * choosers read JSON through tolerant lookups and report a missing stream as nullopt, while the
 * file writer throws. The audio choice checks the address scheme itself; the video choice leaves
 * that to its caller.
 */
#include "playback/playback_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorlent::playback {

using service::as_int;
using service::int_at;
using service::member;
using service::text_at;

bool is_http_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

bool is_well_formed_bvid(const std::string& bvid) {
  if (bvid.size() != 12 || bvid.compare(0, 2, "BV") != 0) return false;
  for (size_t i = 2; i < bvid.size(); ++i) {
    char c = bvid[i];
    // Spelled-out ASCII ranges keep the answer independent of the locale and refuse every byte of
    // a multi-byte character.
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

std::optional<std::string> video_page_url(const std::string& main_site, const std::string& bvid,
                                          std::int64_t aid) {
  // Only ids of a known shape go into the address: a row's text never
  // becomes a path, a query or another scheme.
  if (is_well_formed_bvid(bvid)) return main_site + "/video/" + bvid;
  if (aid > 0) return main_site + "/video/av" + std::to_string(aid);
  return std::nullopt;
}

// A zero aid gives an empty id even when a bvid is present.
std::string sync_video_id(const std::string& bvid, std::int64_t aid) {
  if (aid == 0) return "";
  return bvid.empty() ? "av" + std::to_string(aid) : bvid;
}

namespace {
// Both spellings of the key are accepted; an empty baseUrl also falls through to base_url.
std::string entry_url(const Json& entry) {
  std::string url = text_at(entry, "baseUrl");
  return url.empty() ? text_at(entry, "base_url") : url;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> headers_of(const Json& play_info) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json& h = member(play_info, "_headers");
  if (h.is_object())
    for (auto it = h.begin(); it != h.end(); ++it)
      if (it.value().is_string()) out.emplace_back(it.key(), it.value().get<std::string>());
  return out;
}

// A non-empty durl wins over dash, and then audio_url stays empty even for an interactive node.
// From dash the first video entry is taken without comparing qualities.
std::optional<VideoStream> choose_video_stream(const Json& play_info, bool is_interactive) {
  if (!play_info.is_object() || play_info.empty()) return std::nullopt;
  const Json& durl = member(play_info, "durl");
  if (durl.is_array() && !durl.empty()) return VideoStream{text_at(durl[0], "url"), ""};
  const Json& dash = member(play_info, "dash");
  const Json& video = member(dash, "video");
  if (!video.is_array() || video.empty()) return std::nullopt;
  VideoStream s{entry_url(video[0]), ""};
  if (is_interactive) {
    const Json& audio = member(dash, "audio");
    if (audio.is_array() && !audio.empty()) s.audio_url = entry_url(audio[0]);
  }
  return s;
}

// Within dash the order is flac, then the first dolby entry, then the ordinary audio with the
// highest id. If the one picked has no http(s) address, the other dash kinds are not tried; the
// search moves on to durl.
std::optional<AudioStreamChoice> choose_audio_stream(const Json& play_info) {
  if (!play_info.is_object() || play_info.empty()) return std::nullopt;
  const Json& dash = member(play_info, "dash");
  std::string url;
  if (dash.is_object()) {
    const Json& flac_audio = member(member(dash, "flac"), "audio");
    const Json& dolby = member(member(dash, "dolby"), "audio");
    const Json& audio = member(dash, "audio");
    if (flac_audio.is_object() && !flac_audio.empty()) {
      url = entry_url(flac_audio);
    } else if (dolby.is_array() && !dolby.empty()) {
      url = entry_url(dolby[0]);
    } else if (audio.is_array() && !audio.empty()) {
      // Ids 1, 3, 2 pick the second entry. The strict comparison keeps the earlier entry when ids
      // tie.
      const Json* best = nullptr;
      for (const Json& a : audio)
        if (!best || int_at(a, "id", 0) > int_at(*best, "id", 0)) best = &a;
      url = entry_url(*best);
    }
    // Only an address libvlc may open counts as found.
    if (is_http_url(url)) return AudioStreamChoice{url, headers_of(play_info), "音频流"};
  }
  const Json& durl = member(play_info, "durl");
  if (durl.is_array() && !durl.empty()) {
    std::string mp4 = text_at(durl[0], "url");
    if (is_http_url(mp4)) return AudioStreamChoice{mp4, headers_of(play_info), "MP4音频"};
  }
  return std::nullopt;
}

ResumeChoice decide_resume(const std::string& memory_mode, std::int64_t saved_seconds) {
  // Comes before the mode, so ten seconds or less starts over even under "always_resume". From 11
  // on the mode decides, and an unknown mode asks.
  if (saved_seconds <= 10) return ResumeChoice::FromStart;
  if (memory_mode == "always_resume") return ResumeChoice::Resume;
  if (memory_mode == "never_resume") return ResumeChoice::FromStart;
  return ResumeChoice::Ask;
}

// Minutes are not split into hours: 125 gives 2:05 and 3725 gives 62:05.
std::string resume_prompt_text(std::int64_t saved_seconds) {
  std::int64_t s = saved_seconds % 60;
  return "检测到您上次播放到 " + std::to_string(saved_seconds / 60) + ":" + (s < 10 ? "0" : "") +
         std::to_string(s) + "，是否从此处继续播放？";
}

namespace {
// Tries the usual spelling over all headers before the lower-case one, so the former wins whatever
// the order. Other capitalisations are not found.
std::string header_value(const std::vector<std::pair<std::string, std::string>>& headers,
                         const char* name, const char* lower) {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  for (const auto& [k, v] : headers)
    if (k == lower) return v;
  return "";
}
}  // namespace

std::vector<std::string> potplayer_arguments(
    const std::string& executable, const std::string& url,
    const std::vector<std::pair<std::string, std::string>>& headers,
    const std::optional<std::string>& danmaku_path, const std::string& default_referer) {
  std::string referer = header_value(headers, "Referer", "referer");
  // An empty header value counts as missing here, so the fallback replaces it too.
  if (referer.empty()) referer = default_referer;
  std::string agent = header_value(headers, "User-Agent", "user-agent");
  if (agent.empty()) agent = "Mozilla/5.0";
  std::vector<std::string> argv{executable, url, "/referer=" + referer, "/user_agent=" + agent};
  // With an error code, exists() answers false instead of throwing, so an unreadable path merely
  // drops the subtitle.
  std::error_code ec;
  if (danmaku_path && !danmaku_path->empty() && std::filesystem::exists(*danmaku_path, ec))
    argv.push_back("/sub=" + *danmaku_path);
  return argv;
}

std::filesystem::path write_danmaku_temp_file(const std::filesystem::path& folder,
                                              std::int64_t cid, const std::string& content) {
  std::string name = (folder / ("bilibili_danmaku_" + std::to_string(cid) + "_XXXXXX.ass")).string();
  // mkstemps overwrites the six X's in place and so needs a writable, NUL-terminated copy. Its
  // argument 4 is the length of ".ass", which must stay behind the X's.
  std::vector<char> tmpl(name.begin(), name.end());
  tmpl.push_back('\0');
  // mkstemps creates the file with O_CREAT|O_EXCL and mode 0600: another
  // user can neither read it nor plant a link in its place.
  int fd = mkstemps(tmpl.data(), 4);
  if (fd < 0) throw std::runtime_error(std::string("临时文件创建失败: ") + std::strerror(errno));
  std::string path(tmpl.data());
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from the bytes already stored; an
  // interrupted call is simply repeated.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close and unlink may change errno before the message is built.
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error(std::string("临时文件写入失败: ") + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so an error here also removes the file
  // and throws.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw std::runtime_error(std::string("临时文件写入失败: ") + std::strerror(err));
  }
  return path;
}

}  // namespace vorlent::playback
