#pragma once
// The rows of the account's own lists (history, to-view, related videos,
// coin and like records, favourite folders and their videos, followed
// bangumi, the dynamics feed and own articles) as plain functions over the
// service's replies: the record each row keeps and the texts of its cells.
// No window here; the list sources in ui/ call these on their workers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::lists {

using service::Json;

// One row: the record the list keeps and the texts of its cells.
struct BuiltRow {
  Json item;
  std::vector<std::string> cells;
};

// Rows and what the list shows of the reply beside them.
struct BuiltRows {
  std::vector<BuiltRow> rows;
  std::int64_t received = 0;  // records in the reply, skipped ones included
  std::int64_t total = 0;     // the reply's total as the list counts it
};

// ---- history, to-view, related ---------------------------------------------

// The history reply's entries; only "archive" and "pgc" entries carry video
// ids (the others name a room, an article or a list, which nothing plays).
// Cells: title, author, the viewing time "%Y-%m-%d %H:%M" ("-" for 0),
// duration ("-" for 0). `with_progress` keeps the entry's progress.
BuiltRows history_rows(const Json& reply, bool with_progress = true);

// The to-view and related entries: entries without `pubdate` are left out
// but counted in `received`. Cells: title, author, date, duration.
BuiltRows toview_rows(const Json& entries);

// The entries from (page - 1) * page_size up to page * page_size.
Json page_slice(const Json& entries, int page, int page_size = 20);

// The to-view reply's entry list (its `list`), and its total: `count`, else
// the number of entries.
const Json& toview_entries(const Json& reply);
std::int64_t toview_total(const Json& reply);

// The ids Enter and the to-view actions use: the row's `bvid`, and its
// `av_id`, else its `aid`.
struct VideoIds {
  std::string bvid;
  std::int64_t aid = 0;
  bool empty() const { return bvid.empty() && aid == 0; }
};
VideoIds video_ids_of(const Json& row);
// The index of the first row that is the same video as `ids` (same bvid,
// or same aid when both have one); nullopt when none is.
std::optional<std::size_t> find_video_row(const std::vector<Json>& rows, const VideoIds& ids);

// ---- coin and like records ---------------------------------------------------

enum class RecordKind { Coins, Likes };
// A bare list or an object with `list`; `total` is the reply's `count`, else
// the number of records received.
BuiltRows record_rows(const Json& reply, RecordKind kind);

// ---- favourite folders ---------------------------------------------------------

// The folder list's `list`. Folders without `ctime` show an empty date.
BuiltRows folder_rows(const Json& reply);
// "MM:SS" with two-digit minutes (65 gives "01:05", 0 gives "00:00").
std::string two_digit_duration(std::int64_t seconds);
// A folder's first page (`medias`); `total` is `count`, else
// `info.media_count`, else 0. Cells: title, author, date, duration.
BuiltRows folder_first_page(const Json& reply);
// A later page: medias already listed (same bvid or same aid) are left out.
BuiltRows folder_later_page(const Json& reply, const std::vector<Json>& listed);
// Whether the reply says no page follows (`has_more` false).
bool reply_says_no_more(const Json& reply);

// ---- bangumi -------------------------------------------------------------------

// 1 番剧, 2 电影, 3 纪录片, 4 国创, 5 电视剧, 7 综艺; else "追番".
std::string bangumi_type_name(int type);
// "9.8分" for a positive rating, else empty.
std::string bangumi_score_text(const Json& rating);
BuiltRows bangumi_rows(const Json& reply);

// The episode as the play-URL request needs it: `ep_id`, else `id`; `cid`;
// the title "{season title} - {episode title}".
struct EpisodeChoice {
  std::int64_t ep_id = 0;
  std::int64_t cid = 0;
  std::string title;
  std::string bvid;
  std::int64_t aid = 0;
};
EpisodeChoice episode_choice(const Json& episode, const std::string& season_title);

// ---- dynamics ------------------------------------------------------------------

// One item of the feed's first page as its row: "{author}: {text}".
BuiltRow dynamic_first_row(const Json& item);
// The feed's first page: rows and `received`.
BuiltRows dynamic_first_page(const Json& reply);
// A later page: rows, and the next cursor (the last item's `id_str`, empty
// when no item came; the reply's own cursor and `has_more` are not read).
struct DynamicPage {
  std::vector<BuiltRow> rows;
  std::string next_offset;
};
DynamicPage dynamic_later_page(const Json& reply);

// ---- articles ------------------------------------------------------------------

BuiltRows article_rows(const Json& reply);
// The article's page on the main site; nullopt unless `cvid` is a positive
// integer.
std::optional<std::string> article_page_url(const Json& cvid);

// The error texts of the list boxes: whether a box is left out for it (the
// network words), and the status's short form (50 code points and "...").
bool is_network_error_text(const std::string& message);
std::string short_error_text(const std::string& message);

}  // namespace vorlent::lists
