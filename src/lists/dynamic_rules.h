#pragma once
// What a row of a dynamics feed shows and plays: its one-line text, the
// video it carries, and the rows of a user's dynamics and of the followed
// users' videos. Plain functions over the service's records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/json.h"

namespace vorlent::lists {

// "BV" and ten characters of the id alphabet.
bool is_bvid(std::string_view s);
// The BV id of a video page link: its last non-empty path segment, when that
// is a well-formed BV id ("//www.bilibili.com/video/BV1HUVnz7EX1/").
std::optional<std::string> bvid_of_video_link(std::string_view link);
// A video id the service writes as a number or as a text of digits; nothing
// for anything else (no rounding through a double, no signs, no blanks).
std::optional<std::int64_t> id_of(const service::Json& v);

// The one-line text of a dynamic item: its description, its main content,
// a panel or module text, each cut to 50 code points and "..."; else the
// item's type in brackets. Never throws.
std::string _parse_dynamic_text(const service::Json& item);

// The video a dynamic's modules carry: {bvid, aid} (aid 0 when unknown), or
// nothing. Reads the modules' links and video keys, then the main content's
// archive.
std::optional<service::Json> _extract_video_info(const service::Json& modules);

// A row of a user's dynamics: {title, time_str, type "dynamic", dynamic_id,
// video_info, author}. Nothing for an item without modules; an item that
// cannot be read becomes a row that says so. `n` counts from 1.
std::optional<service::Json> user_dynamic_row(const service::Json& item, int n,
                                              const std::string& uname);

// A video of the followed users' feed as a row {title, bvid, url, author,
// av_id, pubdate, duration, type "video"}; nothing for items without a video
// (pictures, reposts, articles). `first_page` reads the older forms as well;
// `now` stands in for a first-page video without a time.
std::optional<service::Json> followed_video_row(const service::Json& item, bool first_page,
                                                std::int64_t now);

}  // namespace vorlent::lists

namespace vorlent::lists {

// The cells of a row of the recommended or followed videos: the title
// ("未知标题"), the author, the date ("未知时间" unless a positive number),
// the duration (a text as it is, positive seconds as m:ss, else empty).
std::vector<std::string> feed_video_cells(const service::Json& row);

}  // namespace vorlent::lists
