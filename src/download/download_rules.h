#pragma once
// The rules of the download flows that need no window: quality tables,
// stream choice, the ids and cid of a row, names, the option record and the
// texts the progress windows show.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/json.h"

namespace vorlent::download {

using service::Json;

struct QualityChoice {
  std::string label;
  std::int64_t id = 0;
};

// The fixed video table (qn) and the audio table (stream ids), in the order
// the dialogs list them. The audio table's order is also its quality rank.
const std::vector<QualityChoice>& video_quality_table();
const std::vector<QualityChoice>& audio_quality_table();
// The audio table's label of `id`, else "音质" and the id.
std::string audio_quality_label(std::int64_t id);

inline constexpr std::int64_t kDefaultAudioQn = 30280;

// Video: the first entry whose id equals qn, else the highest id (first of
// equals). Null when the list is empty or not a list.
const Json* choose_video_stream(const Json& videos, std::int64_t qn);
// Audio for a video: the first entry with the asked id, else the highest id
// at or below it, else the lowest id (ids compared as numbers; the first of
// equals wins).
const Json* choose_audio_stream(const Json& audios, std::int64_t audio_id);
// Audio alone and pages: the asked id, else the highest id.
const Json* choose_audio_highest(const Json& audios, std::int64_t audio_id);
// The stream address: base_url, else baseUrl (or the other way round).
std::string stream_url(const Json& entry, bool base_url_first = true);

// A row's video ids: bvid, and the number from av_id, else aid. Both absent
// when the row carries neither.
struct VideoIds {
  std::string bvid;
  std::int64_t aid = 0;
  bool any() const { return !bvid.empty() || aid != 0; }
};
VideoIds row_video_ids(const Json& row);
std::string row_title(const Json& row);  // "未知视频" when absent
// The row's own cid when it carries a non-empty one.
std::optional<std::int64_t> row_cid(const Json& row);
// The cid of the first page of a view record, else of the page `page`.
std::optional<std::int64_t> first_page_cid(const Json& view);
std::optional<std::int64_t> page_cid(const Json& view, std::int64_t page);

// A page row of the multi-part list: its page number (1 when absent) and
// part text ("P" and the number when absent).
std::int64_t row_page(const Json& row);
std::string row_part(const Json& row);
// "list title - part".
std::string page_download_title(const std::string& list_title, const Json& row);

// The audio name rule up to the extension: the nine characters become "_",
// dots and blanks are trimmed at both ends, an empty result becomes
// "audio_" and the time, and more than 195 code points become 192 and "...";
// the result also keeps the byte limit of the file names.
std::string audio_name_base(std::string_view title, std::int64_t unix_time);
// Creates the first free name of base.m4a, base_1.m4a, ... in `folder`
// exclusively (an empty placeholder that the job replaces) and returns it.
// Raises DownloadError when the folder cannot be written.
std::filesystem::path reserve_audio_target(const std::filesystem::path& folder,
                                           const std::string& base);

// Names an output once per batch: a name already written by this batch
// gets the counter of the audio rule ("T_1.mp4"), skipping names that
// exist on disk or are in use. Files that were there before the batch keep
// the plain name and are replaced.
class BatchNames {
 public:
  std::filesystem::path take(const std::filesystem::path& folder, const std::string& base,
                             const std::string& extension);

 private:
  std::vector<std::filesystem::path> written_;
};

// The option record of the option dialogs.
struct DialogChoices {
  QualityChoice video;
  QualityChoice audio;
  std::string save_dir;
  bool audio_only = false;
  bool merge_danmaku = false;
};
// audio_quality, audio_quality_name, save_dir, audio_only always; quality,
// quality_name and merge_danmaku only for a video download.
Json make_download_options(const DialogChoices& c);

// The option dialog's video rows and preselection from a quality record
// ({quality_list, current_quality, audio_list}); the fixed tables when it
// is absent or empty.
struct QualityRows {
  std::vector<QualityChoice> video;
  int video_selected = 0;
  std::vector<QualityChoice> audio;
  int audio_selected = 0;
};
QualityRows quality_rows(const Json& quality_info);

// ---- progress window texts -------------------------------------------------
std::string percent_one_decimal(double percent);  // "42.6%"
std::string percent_whole(double percent);        // "43%"
int gauge_value(double percent);                  // whole-number part, 0..100
// The last path component, cut to 17 characters and "..." past 20.
std::string short_file_name(std::string_view filename);

struct BatchTotals {
  std::string status;
  std::optional<std::string> detail;  // absent: the detail line stays
  std::string box_title;
  std::string box_text;
};
BatchTotals batch_totals(bool audio_only, int success_count, int failed_count,
                         const std::vector<std::string>& failed);

// The first `n` code points of valid UTF-8 text.
std::string first_code_points(std::string_view text, size_t n);

}  // namespace vorlent::download
