/*
 * Turns one page of the service's submission list into display rows and helps decide when to load
 * the next. The caller passes in how many entries came before, and nothing is remembered here
 * between pages.
 */
#include "upload/submissions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>

#include "service/api/upload_api.h"

namespace vorlent::upload {

StateColour state_colour(std::int64_t state) {
  // The test for -100 must come before the one for negative states, or those rows would turn
  // orange.
  if (state == 0) return StateColour::Green;
  if (state == -100) return StateColour::Grey;
  if (state < 0) return StateColour::Orange;
  return StateColour::Normal;
}

std::string format_ctime(std::int64_t ctime) {
  if (ctime == 0) return "";
  std::time_t t = static_cast<std::time_t>(ctime);
  std::tm tm{};
  // localtime_r returns null when the year does not fit, and the cell then stays empty, as it does
  // for time 0.
  if (!localtime_r(&t, &tm)) return "";
  char buf[64];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) == 0) return "";
  return buf;
}

SubmissionPage submission_page(const service::Json& data, std::size_t rows_before) {
  SubmissionPage page;
  const auto& audits = service::member(data, "arc_audits");
  const std::int64_t total = service::int_at(service::member(data, "page"), "count", 0);
  // Counts the records skipped below too, since the total is compared with entries received, not
  // rows shown. With 20 before, 10 here and a total of 35, 30 < 35 means more.
  page.entries = audits.is_array() ? audits.size() : 0;
  page.has_more = static_cast<std::int64_t>(rows_before + page.entries) < total;
  if (!audits.is_array()) return page;
  for (const auto& entry : audits) {
    const auto& archive = service::member(entry, "Archive");
    if (!archive.is_object() || archive.empty()) continue;
    const std::int64_t state = service::int_at(entry, "state", 0);
    SubmissionRow row;
    row.bvid = service::text_at(archive, "bvid");
    row.title = service::text_at(archive, "title");
    // The range is checked before narrowing to int, so a huge state shows its own number instead
    // of a wrapped one.
    row.state_text = state >= INT32_MIN && state <= INT32_MAX
                         ? service::UploadApi::get_state_text(static_cast<int>(state))
                         : "未知状态(" + std::to_string(state) + ")";
    row.views = std::to_string(service::int_at(service::member(archive, "stat"), "view", 0));
    row.created = format_ctime(service::int_at(archive, "ctime", 0));
    row.colour = state_colour(state);
    page.rows.push_back(std::move(row));
  }
  return page;
}

bool is_valid_bvid(const std::string& bvid) {
  return bvid.size() == 12 && bvid.compare(0, 2, "BV") == 0 &&
         std::all_of(bvid.begin() + 2, bvid.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::optional<std::string> video_page_url(const std::string& bvid) {
  if (!is_valid_bvid(bvid)) return std::nullopt;
  return "https://www.bilibili.com/video/" + bvid;
}

bool near_the_end(long last_visible_row, std::size_t row_count) {
  // With 20 rows this is true from index 17 on. The count is made signed before subtracting, so
  // fewer than three rows give a negative bound instead of wrapping.
  return row_count > 0 && last_visible_row >= static_cast<long>(row_count) - 3;
}

}  // namespace vorlent::upload
