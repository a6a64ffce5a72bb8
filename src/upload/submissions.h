#pragma once
// The rows of the account's own submissions and the page addresses built
// from them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::upload {

enum class StateColour { Normal, Green, Orange, Grey };
StateColour state_colour(std::int64_t state);

struct SubmissionRow {
  std::string bvid, title, state_text, views, created;
  StateColour colour = StateColour::Normal;
};

struct SubmissionPage {
  std::vector<SubmissionRow> rows;
  std::size_t entries = 0;  // counted toward the total, rows or not
  bool has_more = false;
};

// One reply of the submissions list; `rows_before` is the number of rows
// already shown when the page is appended (0 when it replaces them).
SubmissionPage submission_page(const service::Json& data, std::size_t rows_before);

// "%Y-%m-%d %H:%M" in local time; empty for 0.
std::string format_ctime(std::int64_t ctime);

// "BV" and ten letters or digits.
bool is_valid_bvid(const std::string& bvid);
// The main site's page of the video; nullopt for an id that is not well formed.
std::optional<std::string> video_page_url(const std::string& bvid);

// Whether moving to `row` (or a page top plus the rows that fit) comes near
// enough to the end to ask for the next page.
bool near_the_end(long last_visible_row, std::size_t row_count);

}  // namespace vorlent::upload
