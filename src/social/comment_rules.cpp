#include "social/comment_rules.h"

#include <array>
#include <string_view>

#include "social/text_cuts.h"

namespace vorlent::social {

using service::as_int;
using service::as_text;
using service::int_at;
using service::member;
using service::text_at;

std::int64_t comment_reply_count(const Json& record) {
  std::int64_t count = int_at(record, "count");
  return count != 0 ? count : int_at(record, "rcount");
}

std::string comment_location(const Json& record) {
  std::string text = text_at(member(record, "reply_control"), "location");
  for (std::string_view prefix : {std::string_view("IP属地:"), std::string_view("IP属地：")}) {
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix))
      text.erase(at, prefix.size());
  }
  return trim(text);
}

std::vector<std::string> comment_row_cells(const Json& record) {
  const Json& m = member(record, "member");
  std::string user = text_at(m, "uname");
  if (user.empty()) user = "未知用户";
  return {user,
          text_at(member(record, "content"), "message"),
          comment_location(record),
          std::to_string(int_at(record, "like")),
          std::to_string(comment_reply_count(record)),
          local_time(int_at(record, "ctime"), "%Y-%m-%d %H:%M")};
}

int comment_sort_value(int choice) {
  static constexpr std::array<int, 3> kSort = {1, 0, 2};
  return choice >= 0 && choice < 3 ? kSort[static_cast<std::size_t>(choice)] : 1;
}

std::int64_t comment_page_count(std::int64_t total) {
  return total <= 0 ? 0 : (total + kCommentPageSize - 1) / kCommentPageSize;
}

std::string page_loaded_status(std::int64_t page, std::int64_t total) {
  std::string s = "共 " + std::to_string(total) + " 条评论";
  if (page < comment_page_count(total)) s += " [PageDown加载更多]";
  return s;
}

std::string page_appended_status(std::int64_t page, std::size_t rows, std::int64_t total) {
  std::string s = "已加载 " + std::to_string(rows) + "/" + std::to_string(total) + " 条评论";
  s += page < comment_page_count(total) ? " [PageDown加载更多]" : " [已全部加载]";
  return s;
}

std::string thread_title(std::int64_t page, std::int64_t total) {
  return "Vorlent - 评论回复 - 第" + std::to_string(page) + "/" +
         std::to_string(comment_page_count(total)) + "页, 共" + std::to_string(total) + "条";
}

std::string thread_status(std::int64_t page, std::int64_t total) {
  return "楼中楼: 第 " + std::to_string(page) + "/" + std::to_string(comment_page_count(total)) +
         " 页, 共 " + std::to_string(total) + " 条回复";
}

std::string level_heading(bool thread) { return thread ? "楼中楼" : "评论"; }

std::string level_list_name(bool thread, std::int64_t replies) {
  return thread ? "共 " + std::to_string(replies) + " 条回复" : "评论列表";
}

std::string restored_title(bool thread, std::size_t rows, std::int64_t page, std::int64_t total) {
  if (thread) return "Vorlent - 评论回复 - " + std::to_string(rows) + " 条";
  return "Vorlent - 评论 - 第" + std::to_string(page) + "/" +
         std::to_string(comment_page_count(total)) + "页";
}

std::string restored_status(bool thread, std::size_t rows, std::int64_t page, std::int64_t total) {
  if (thread) return "楼中楼回复 - 共 " + std::to_string(rows) + " 条";
  return "第 " + std::to_string(page) + "/" + std::to_string(comment_page_count(total)) +
         " 页, 共 " + std::to_string(total) + " 条评论";
}

std::string reply_prompt(const Json& record) {
  std::string name = text_at(member(record, "member"), "uname");
  if (name.empty()) name = "未知用户";
  std::string text = text_at(member(record, "content"), "message");
  std::string quoted = first_code_points(text, 100);
  if (code_points(text) > 100) quoted += "...";
  return "回复 @" + name + ":\n" + quoted + "\n\n请输入回复内容:";
}

ReplyTarget reply_target(const Json& record) {
  std::int64_t rpid = int_at(record, "rpid");
  std::int64_t root = int_at(record, "root");
  return {root != 0 ? root : rpid, rpid};
}

bool is_own_comment(const Json& record, const Json& user_info) {
  std::string author = as_text(member(member(record, "member"), "mid"));
  std::string own = as_text(member(user_info, "mid"));
  return !author.empty() && !own.empty() && author == own;
}

namespace {

bool contains_any(const std::string& lower, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// Our client words a failed transfer as "网络请求失败…"; it counts as a
// network word like the English ones.
constexpr std::string_view kOwnNetworkWord = "网络请求失败";

std::string cut50(const std::string& error) { return first_code_points(error, 50) + "..."; }

}  // namespace

FailureReport comment_failure(CommentOp op, const std::string& error) {
  std::string lower = ascii_lower(error);
  bool network = contains_any(lower, {"412", "timeout", "network", "connection", kOwnNetworkWord});
  FailureReport r;
  switch (op) {
    case CommentOp::Page:
      if (lower.find("412") != std::string::npos) {
        r.status = "评论加载失败: HTTP 412 - 请重试";
      } else if (error.find("200") != std::string::npos &&
                 (error.find("HTTP") != std::string::npos || error.find("网络") != std::string::npos)) {
        r.status = "评论加载失败，可能需要登录";
      } else {
        r.status = "评论加载失败: " + cut50(error);
        if (!network && lower.find("200") == std::string::npos) r.box = "加载评论失败: " + error;
      }
      break;
    case CommentOp::Thread:
      r.status = lower.find("412") != std::string::npos ? std::string("加载回复失败: HTTP 412 - 请重试")
                                                       : "加载回复失败: " + cut50(error);
      if (!network) r.box = "加载回复失败: " + error;
      break;
    case CommentOp::Send:
    case CommentOp::Reply:
    case CommentOp::Delete: {
      bool quiet = network || contains_any(lower, {"403", "404"});
      if (op == CommentOp::Send) r.status = "发表评论失败: " + cut50(error);
      const char* head = op == CommentOp::Send ? "发表评论失败: " : op == CommentOp::Reply ? "回复失败: " : "删除失败: ";
      if (!quiet) r.box = head + error;
      break;
    }
  }
  return r;
}

}  // namespace vorlent::social
