/*
 * Turns service replies and dialog choices into the decisions a download needs: which stream to
 * take, which cid a row means, what the file is called and what the windows display. The stream
 * choosers return pointers into the caller's Json, and stream_url then reads the address from the
 * chosen entry. For an audio file, audio_name_base makes the name and reserve_audio_target claims
 * it on disk by creating it. BatchNames instead remembers the paths it handed out and asks the
 * engine which outputs are busy. Nearly everything else works on its arguments alone.
 */
#include "download/download_rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "download/download_engine.h"
#include "download/download_error.h"
#include "download/file_names.h"

namespace vorlent::download {

namespace fs = std::filesystem;
using service::as_int;
using service::int_at;
using service::member;
using service::text_at;

// The order matters: quality_rows falls back to index 2, here 720P, when no row matches the
// preferred id.
const std::vector<QualityChoice>& video_quality_table() {
  static const std::vector<QualityChoice> table = {
      {"360P 流畅", 16},    {"480P 清晰", 32}, {"720P 高清", 64},
      {"1080P 高清", 80},   {"1080P+ 高码率", 112}, {"4K 超清", 120}};
  return table;
}

// Index 2, the 192K entry, is what quality_rows preselects, so inserting a row before it changes
// the default.
const std::vector<QualityChoice>& audio_quality_table() {
  static const std::vector<QualityChoice> table = {{"64K 标准", 30216},
                                                   {"132K 较高", 30232},
                                                   {"192K 高品质", 30280},
                                                   {"杜比全景声", 30250},
                                                   {"Hi-Res 无损", 30251}};
  return table;
}

// An id outside the table still gets a readable label: 30999 becomes "音质30999".
std::string audio_quality_label(std::int64_t id) {
  for (const auto& q : audio_quality_table())
    if (q.id == id) return q.label;
  return "音质" + std::to_string(id);
}

namespace {

bool usable_list(const Json& list) { return list.is_array() && !list.empty(); }

// When several entries share the id, the first listed wins. The pointer is good only while the
// list lives unchanged.
const Json* first_with_id(const Json& list, std::int64_t id) {
  for (const auto& e : list)
    if (int_at(e, "id") == id) return &e;
  return nullptr;
}

// The strict comparison keeps the first of several entries with the same top id; null comes back
// only for an empty list.
const Json* highest(const Json& list) {
  const Json* best = nullptr;
  for (const auto& e : list)
    if (!best || int_at(e, "id") > int_at(*best, "id")) best = &e;
  return best;
}

// Length of the UTF-8 unit at `i` (1 for a stray byte).
size_t unit_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // C0, C1 and F5 upwards never start a valid sequence and count as single bytes. The result is at
  // least 1, which is what lets the loops built on it end.
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  // A sequence cut off by the end of the text counts byte by byte; this test also keeps the loop
  // below from reading past the end.
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

size_t code_point_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += unit_length(s, i)) ++n;
  return n;
}

// The longest prefix of at most `bytes` bytes on a code-point boundary.
std::string cut_bytes(std::string_view s, size_t bytes) {
  // With "视频", three bytes for each character, and a limit of 4, the first fits and the second
  // would reach 6, so "视" is returned.
  size_t i = 0;
  while (i < s.size()) {
    size_t len = unit_length(s, i);
    if (i + len > bytes) break;
    i += len;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

std::string first_code_points(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) i += unit_length(text, i);
  return std::string(text.substr(0, i));
}

// Without an exact match the highest id wins, even above the one asked for: 80 asked with 64 and
// 112 on offer gives 112.
const Json* choose_video_stream(const Json& videos, std::int64_t qn) {
  if (!usable_list(videos)) return nullptr;
  if (const Json* e = first_with_id(videos, qn)) return e;
  return highest(videos);
}

const Json* choose_audio_stream(const Json& audios, std::int64_t audio_id) {
  if (!usable_list(audios)) return nullptr;
  if (const Json* e = first_with_id(audios, audio_id)) return e;
  // By number: the highest id at or below the asked one, else the lowest.
  const Json* below = nullptr;
  // Asked for 30280 with 30216 and 30232 on offer, below ends at 30232. Asked for 30216 with only
  // 30232 and 30280, nothing lies below and lowest gives 30232.
  const Json* lowest = nullptr;
  for (const auto& e : audios) {
    const std::int64_t id = int_at(e, "id");
    if (id <= audio_id && (!below || id > int_at(*below, "id"))) below = &e;
    if (!lowest || id < int_at(*lowest, "id")) lowest = &e;
  }
  return below ? below : lowest;
}

// Unlike choose_audio_stream, a missing id leads to the highest one on offer, not to the nearest
// below.
const Json* choose_audio_highest(const Json& audios, std::int64_t audio_id) {
  if (!usable_list(audios)) return nullptr;
  if (const Json* e = first_with_id(audios, audio_id)) return e;
  return highest(audios);
}

// Entries may spell the key either way; the flag only sets which is tried first. Empty when
// neither holds text, which callers must check.
std::string stream_url(const Json& entry, bool base_url_first) {
  std::string a = text_at(entry, base_url_first ? "base_url" : "baseUrl");
  if (!a.empty()) return a;
  return text_at(entry, base_url_first ? "baseUrl" : "base_url");
}

VideoIds row_video_ids(const Json& row) {
  VideoIds ids;
  ids.bvid = text_at(row, "bvid");
  const Json& av = member(row, "av_id");
  // An av_id that is null or an empty string gives way to "aid"; any other value wins, a plain 0
  // included.
  bool av_empty = av.is_null() || (av.is_string() && av.get<std::string>().empty());
  ids.aid = av_empty ? int_at(row, "aid") : as_int(av);
  return ids;
}

std::string row_title(const Json& row) {
  const Json& t = member(row, "title");
  return t.is_null() ? std::string("未知视频") : service::as_text(t);
}

std::optional<std::int64_t> row_cid(const Json& row) {
  const Json& c = member(row, "cid");
  // Null, empty and non-positive values all become "no cid", so that a caller looks it up instead
  // of asking the service for cid 0.
  if (c.is_null() || (c.is_string() && c.get<std::string>().empty())) return std::nullopt;
  std::int64_t v = as_int(c);
  if (v <= 0) return std::nullopt;
  return v;
}

std::optional<std::int64_t> first_page_cid(const Json& view) {
  const Json& pages = member(view, "pages");
  if (!usable_list(pages)) return std::nullopt;
  std::int64_t c = int_at(pages[0], "cid");
  if (c <= 0) return std::nullopt;
  return c;
}

std::optional<std::int64_t> page_cid(const Json& view, std::int64_t page) {
  const Json& pages = member(view, "pages");
  // A page that is not listed, or has no positive cid, falls back to the first page: page 3 of a
  // two-page view yields the cid of page 1.
  if (usable_list(pages))
    for (const auto& p : pages)
      if (int_at(p, "page") == page && int_at(p, "cid") > 0) return int_at(p, "cid");
  return first_page_cid(view);
}

std::int64_t row_page(const Json& row) {
  std::int64_t p = int_at(row, "page", 1);
  return p > 0 ? p : 1;
}

std::string row_part(const Json& row) {
  const Json& p = member(row, "part");
  // Only a null part is replaced, so a row for page 2 without one is called "P2".
  if (p.is_null()) return "P" + std::to_string(row_page(row));
  return service::as_text(p);
}

std::string page_download_title(const std::string& list_title, const Json& row) {
  return list_title + " - " + row_part(row);
}

std::string audio_name_base(std::string_view title, std::int64_t unix_time) {
  std::string s;
  for (char c : title) {
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        s += '_';
        break;
      default:
        s += c;
    }
  }
  size_t b = s.find_first_not_of(". ");
  // Nothing but dots and spaces was left, so the time gives the name. Replaced characters do count
  // as content: "?" has become "_" and is kept, while " a/b? " ends as "a_b_".
  if (b == std::string::npos) return "audio_" + std::to_string(unix_time);
  size_t e = s.find_last_not_of(". ");
  s = s.substr(b, e - b + 1);
  // Control characters would make a name no file manager shows right.
  for (auto& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // 192 code points and three dots make exactly the 195 allowed.
  if (code_point_count(s) > 195) s = first_code_points(s, 192) + "...";
  // The count above is in characters, but this limit is in bytes: 195 Chinese characters take 585.
  // The cut leaves room for three dots, which are put back only if the name ended in them.
  if (s.size() > kMaxNameBytes) {
    bool dotted = s.size() >= 3 && s.compare(s.size() - 3, 3, "...") == 0;
    s = cut_bytes(s, kMaxNameBytes - 3) + (dotted ? "..." : "");
    if (!dotted) s = cut_bytes(s, kMaxNameBytes);
  }
  return s;
}

fs::path reserve_audio_target(const fs::path& folder, const std::string& base) {
  for (int counter = 0; counter < 100000; ++counter) {
    std::string name = counter == 0 ? base + ".m4a" : base + "_" + std::to_string(counter) + ".m4a";
    fs::path p = folder / name;
    // O_EXCL makes the test and the creation one step, so two jobs cannot both get the same name.
    // Only the file's existence holds it, so the descriptor is closed at once and the caller owns
    // the empty file.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    // Only a taken name is worth another number; a missing folder or a refused permission would
    // fail for each of them alike.
    if (errno != EEXIST) throw DownloadError(std::string("无法创建文件: ") + std::strerror(errno));
  }
  throw DownloadError("无法创建文件: 名称已用尽");
}

fs::path BatchNames::take(const fs::path& folder, const std::string& base,
                          const std::string& extension) {
  fs::path plain = folder / (base + extension);
  // Paths are compared as written, not as files, so a batch should pass its folder in the same
  // form each time.
  auto written = [&](const fs::path& p) {
    for (const auto& w : written_)
      if (w == p) return true;
    return false;
  };
  fs::path chosen = plain;
  // A plain name that merely exists on disk is still handed out; it is passed over only if this
  // batch took it or a running download writes it. Numbered names must be free on disk too: a
  // second "a.mp4" becomes "a_1.mp4", or "a_2.mp4" if that file exists.
  if (written(plain) || output_in_use(plain)) {
    std::error_code ec;
    for (int counter = 1;; ++counter) {
      fs::path p = folder / (base + "_" + std::to_string(counter) + extension);
      // symlink_status does not follow links, so a dangling link counts as taken.
      if (!written(p) && !output_in_use(p) && !fs::exists(fs::symlink_status(p, ec))) {
        chosen = p;
        break;
      }
    }
  }
  // Recorded when handed out, not when finished, so an item that fails keeps its name for the rest
  // of the batch.
  written_.push_back(chosen);
  return chosen;
}

Json make_download_options(const DialogChoices& c) {
  Json o = {{"audio_quality", c.audio.id},
            {"audio_quality_name", c.audio.label},
            {"save_dir", c.save_dir},
            {"audio_only", c.audio_only}};
  // Audio-only options lack these three keys altogether, so a reader must allow for their absence.
  if (!c.audio_only) {
    o["quality"] = c.video.id;
    o["quality_name"] = c.video.label;
    o["merge_danmaku"] = c.merge_danmaku;
  }
  return o;
}

QualityRows quality_rows(const Json& info) {
  QualityRows rows;
  const Json& list = member(info, "quality_list");
  std::int64_t preferred = 64;
  if (usable_list(list)) {
    for (const auto& pair : list) {
      if (!pair.is_array() || pair.size() < 2) continue;
      // The service lists id before label and the struct holds label first: [80, "1080P"] becomes
      // {"1080P", 80}.
      rows.video.push_back({service::as_text(pair[1]), as_int(pair[0])});
    }
    const Json& cur = member(info, "current_quality");
    if (!cur.is_null()) preferred = as_int(cur, 64);
  }
  // Also reached when the list was there but each entry was malformed, so there is at least one
  // row from here on.
  if (rows.video.empty()) rows.video = video_quality_table();
  rows.video_selected = -1;
  for (size_t i = 0; i < rows.video.size(); ++i)
    if (rows.video[i].id == preferred) {
      rows.video_selected = static_cast<int>(i);
      break;
    }
  // No row has the preferred id: take the third, or the last of a shorter list, so two rows give
  // index 1.
  if (rows.video_selected < 0) rows.video_selected = std::min<int>(2, static_cast<int>(rows.video.size()) - 1);

  const Json& audio = member(info, "audio_list");
  if (usable_list(audio)) {
    for (const auto& e : audio) {
      std::int64_t id = int_at(e, "id", 0);
      rows.audio.push_back({audio_quality_label(id), id});
    }
  } else {
    rows.audio = audio_quality_table();
  }
  rows.audio_selected = std::min<int>(2, static_cast<int>(rows.audio.size()) - 1);
  return rows;
}

std::string percent_one_decimal(double percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", std::isfinite(percent) ? percent : 0.0);
  return buf;
}

// This rounds where gauge_value truncates: 99.6 reads "100%" while the gauge stands at 99.
std::string percent_whole(double percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f%%", std::isfinite(percent) ? percent : 0.0);
  return buf;
}

int gauge_value(double percent) {
  // Tested before the cast, because converting NaN or a value outside int's range is undefined.
  if (!std::isfinite(percent) || percent <= 0) return 0;
  if (percent >= 100) return 100;
  return static_cast<int>(percent);
}

std::string short_file_name(std::string_view filename) {
  size_t slash = filename.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  // Up to 20 characters stay whole; 21 or more become 17 and three dots, again 20.
  if (code_point_count(name) > 20) return first_code_points(name, 17) + "...";
  return std::string(name);
}

BatchTotals batch_totals(bool audio, int success_count, int failed_count,
                         const std::vector<std::string>& failed) {
  const std::string kind = audio ? "音频" : "视频";
  BatchTotals t;
  std::string ok = std::to_string(success_count);
  std::string bad = std::to_string(failed_count);
  // The count decides between the two texts, while the names come from the list, which may be
  // empty even then.
  if (failed_count == 0) {
    t.status = "批量下载完成！成功下载 " + ok + " 个" + kind;
    t.detail = "";
    t.box_title = "批量下载完成";
    t.box_text = "成功下载了 " + ok + " 个" + kind + "！";
    return t;
  }
  t.status = "批量下载完成！成功 " + ok + " 个，失败 " + bad + " 个";
  if (!failed.empty()) {
    std::string d = "\n失败的" + kind + ":\n";
    // The detail shows five names and the box three. With seven failures they end in "还有 2 个" and
    // "还有 4 个", both reckoned from the list's size.
    for (size_t i = 0; i < failed.size() && i < 5; ++i) d += (i ? "\n" : "") + std::string("• ") + failed[i];
    if (failed.size() > 5) d += "\n... 还有 " + std::to_string(failed.size() - 5) + " 个" + kind + "失败";
    t.detail = d;
  }
  t.box_title = "批量下载完成（部分失败）";
  t.box_text = "批量下载完成：\n\n✓ 成功下载 " + ok + " 个" + kind + "\n✗ 失败 " + bad + " 个" + kind;
  if (!failed.empty()) {
    t.box_text += "\n\n失败的" + kind + "：";
    for (size_t i = 0; i < failed.size() && i < 3; ++i) t.box_text += "\n• " + failed[i];
    if (failed.size() > 3) t.box_text += "\n• ... 还有 " + std::to_string(failed.size() - 3) + " 个失败";
  }
  return t;
}

}  // namespace vorlent::download
