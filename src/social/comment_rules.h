#pragma once
// What the comments window shows: row cells, status texts, and how a
// failure is reported (status, box or neither).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::social {

using service::Json;

inline constexpr int kCommentPageSize = 20;

// The six cells of a comment row: user, text, location, likes, replies, time.
std::vector<std::string> comment_row_cells(const Json& record);
// `count`, else `rcount`.
std::int64_t comment_reply_count(const Json& record);
// The service location without its "IP属地" prefixes, trimmed.
std::string comment_location(const Json& record);
// The sort value sent for the sort choice's position (0 likes, 1 time, 2 replies).
int comment_sort_value(int choice);

// Ceiling of total / 20.
std::int64_t comment_page_count(std::int64_t total);
std::string page_loaded_status(std::int64_t page, std::int64_t total);
std::string page_appended_status(std::int64_t page, std::size_t rows, std::int64_t total);
std::string thread_title(std::int64_t page, std::int64_t total);
std::string thread_status(std::int64_t page, std::int64_t total);
// The heading over the list and the list's own name, at the top level or in
// a reply thread of `replies`: the thread is named by its count, which the
// screen reader reads with the list as the thread opens.
std::string level_heading(bool thread);
std::string level_list_name(bool thread, std::int64_t replies);
// After going back up a level.
std::string restored_title(bool thread, std::size_t rows, std::int64_t page, std::int64_t total);
std::string restored_status(bool thread, std::size_t rows, std::int64_t page, std::int64_t total);

// The reply box's prompt for a comment.
std::string reply_prompt(const Json& record);
// `root` and `parent` of a reply to `record`.
struct ReplyTarget {
  std::int64_t root = 0;
  std::int64_t parent = 0;
};
ReplyTarget reply_target(const Json& record);
// The comment is the logged-in user's: both mids present and equal as text.
bool is_own_comment(const Json& record, const Json& user_info);

enum class CommentOp { Page, Thread, Send, Reply, Delete };
struct FailureReport {
  std::optional<std::string> status;  // none: the status stays
  std::optional<std::string> box;     // none: no box for this error
};
FailureReport comment_failure(CommentOp op, const std::string& error);

}  // namespace vorlent::social
