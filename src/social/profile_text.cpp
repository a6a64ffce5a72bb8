/*
 * Builds the profile sheet as a list of lines joined with newlines, in two stages. The first text
 * has placeholders for the counts; the second has the counts and then the optional items the
 * record holds. Both start from head_lines, so for the same record the upper part stays put when
 * the second text replaces the first. The follow button's label and the lines for VIP claims are
 * made here as well.
 */
#include "social/profile_text.h"

#include "social/text_cuts.h"

namespace vorlent::social {

using service::as_int;
using service::as_text;
using service::int_at;
using service::member;
using service::text_at;

namespace {

// The fallback stands in for a null value only; an empty text in the record is not replaced.
std::string text_or(const Json& j, const char* key, const char* fallback) {
  const Json& v = member(j, key);
  if (v.is_null()) return fallback;
  return as_text(v);
}

// Lines 1 to 14: everything before the counts.
std::vector<std::string> head_lines(const Json& info) {
  const Json& level = member(info, "level_info");
  std::int64_t current_level = int_at(level, "current_level");
  std::int64_t current_exp = int_at(level, "current_exp");
  std::int64_t next_exp = int_at(level, "next_exp");
  bool vip = int_at(info, "vipStatus") == 1;
  // vipType matters only while vipStatus is 1: type 2 with status 0 still reads as an ordinary
  // user.
  std::string membership = !vip ? "普通用户" : int_at(info, "vipType") == 2 ? "年度大会员" : "大会员";
  std::string sex = text_at(info, "sex");
  if (sex != "男" && sex != "女") sex = "保密";
  std::string sign = text_or(info, "sign", "这个人很懒，什么都没有留下");

  std::vector<std::string> lines = {
      "昵称: " + text_or(info, "uname", "未知"),
      "UID: " + text_or(info, "mid", "未知"),
      "等级: Lv" + std::to_string(current_level),
      "会员状态: " + membership,
      "",
      "详细信息",
      "签名: " + sign,
      "性别: " + sex,
      "当前经验: " + std::to_string(current_exp),
  };
  // The test also guards the division. With 4500 of 10800 the line ends in 41%, as 450000 / 10800
  // is cut to a whole number. A missing or zero next_exp reads as the top level.
  if (next_exp > 0)
    lines.push_back("升级所需经验: " + std::to_string(current_exp) + "/" + std::to_string(next_exp) +
                    " (" + std::to_string(current_exp * 100 / next_exp) + "%)");
  else
    lines.push_back("升级所需经验: 已满级");
  const Json& money = member(info, "money");
  // dump writes a number as JSON does, so a fractional balance such as 12.5 keeps its fraction.
  lines.push_back("硬币: " + (money.is_number() ? money.dump() : money.is_null() ? "0" : as_text(money)));
  const Json& official = member(info, "official");
  // The line is dropped only for a role that is present and reads as 0; a null role keeps it.
  if (int_at(official, "role") != 0 || member(official, "role").is_null()) {
    std::string line = "认证信息: " + text_at(official, "title");
    std::string desc = text_at(official, "desc");
    if (!desc.empty()) line += " - " + desc;
    lines.push_back(line);
  }
  lines.push_back("");
  lines.push_back("账号统计");
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The newline goes between lines, so the text does not end in one.
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string format_user_info(const Json& info) {
  auto lines = head_lines(info);
  lines.push_back("关注数: 加载中...");
  lines.push_back("粉丝数: 加载中...");
  lines.push_back("投稿视频: 0");
  return join(lines);
}

std::string completed_user_info(const Json& info, const ProfileCounts& counts) {
  auto lines = head_lines(info);
  lines.push_back("关注数: " + (counts.followings ? std::to_string(*counts.followings) : "获取失败"));
  lines.push_back("粉丝数: " + (counts.followers ? std::to_string(*counts.followers) : "获取失败"));
  // A missing video count shows as 0, while the two counts above say that the query failed.
  lines.push_back("投稿视频: " + std::to_string(counts.videos.value_or(0)));

  const Json& room = member(info, "live_room");
  // Room number 0 counts as having no room, and the whole block is left out.
  if (room.is_object() && !room.empty() && int_at(room, "roomid") != 0) {
    lines.push_back("");
    lines.push_back(std::string("直播状态: ") + (int_at(room, "liveStatus") == 1 ? "直播中" : "未开播"));
    lines.push_back("直播间ID: " + std::to_string(int_at(room, "roomid")));
  }
  const Json& badge = member(info, "fans_badge");
  // Only a JSON true counts here; a number 1 would not add the line.
  if (badge.is_boolean() && badge.get<bool>()) {
    lines.push_back("");
    lines.push_back("拥有粉丝勋章");
  }
  const Json& pendant = member(info, "pendant");
  if (int_at(pendant, "pid") > 0) {
    lines.push_back("");
    lines.push_back("当前佩戴挂件: " + text_at(pendant, "name"));
  }
  const Json& plate = member(info, "nameplate");
  // No blank line comes first, so this line directly follows the pendant's line when there is one.
  if (int_at(plate, "nid") > 0)
    lines.push_back("粉丝勋章: " + text_at(plate, "name") + " (等级" + text_at(plate, "level") + ")");
  const Json& vip = member(info, "vip");
  std::int64_t due = int_at(vip, "due_date");
  if (int_at(vip, "status") == 1 && due > 0) {
    lines.push_back("");
    // due_date is in milliseconds and local_time takes seconds: 1700000000000 becomes 1700000000.
    lines.push_back("大会员到期时间: " + local_time(due / 1000, "%Y-%m-%d"));
  }
  return join(lines);
}

// An unknown attribute counts as not followed, so the button then offers to follow.
bool is_followed(std::optional<std::int64_t> attribute) {
  return attribute && (*attribute == 2 || *attribute == 6);
}

std::string follow_button_label(std::optional<std::int64_t> attribute) {
  return is_followed(attribute) ? "取消关注" : "关注UP主";
}

std::string vip_claim_line(bool ok, const std::string& text) {
  // A refused claim whose text says it was already claimed gets the check mark too, since the user
  // has the benefit.
  bool done = ok || text.find("已领取") != std::string::npos;
  return (done ? "✓ " : "✗ ") + text;
}

std::string vip_claim_failure_line(const std::string& label, const std::string& error) {
  return "✗ " + label + ": " + error;
}

}  // namespace vorlent::social
