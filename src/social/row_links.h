#pragma once
// Page links of a row, and what the user is told about them.
#include <cstdint>
#include <optional>
#include <string>

#include "service/api/video_api.h"
#include "service/json.h"

namespace vorlent::social {

// The video ids of a row: `bvid`; `av_id`, else `aid`. An aid that is no
// positive decimal number counts as none.
struct VideoIds {
  std::string bvid;
  std::int64_t aid = 0;
  bool any() const { return !bvid.empty() || aid != 0; }
  // Each id as the client's calls take it: none when the row has none.
  std::optional<std::string> given_bvid() const { return service::given_bvid(bvid); }
  std::optional<std::int64_t> given_aid() const { return service::given_id(aid); }
};
VideoIds video_ids_of(const service::Json& row);

// A well-formed BV id: "BV" and ten letters or digits.
bool is_bvid(const std::string& text);
// A positive decimal id (a number, or a text of digits only).
std::optional<std::int64_t> decimal_id(const service::Json& value);

// The outcome of the link rule: a link with the status text to show, or a
// box (its text, title and whether it is an error).
struct LinkOutcome {
  std::string url;
  std::string status;
  std::string box;
  std::string box_title;
  bool box_is_error = false;
  bool ok() const { return !url.empty(); }
};

// The page link of a row, for copying (`copying`) or for the browser.
LinkOutcome row_link(const service::Json& row, bool copying);

// "https://live.bilibili.com/{room_id}"; empty for no valid room id.
std::string live_room_link(const service::Json& room_id);

}  // namespace vorlent::social
