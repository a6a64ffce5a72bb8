#include "social/detail_texts.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "social/row_links.h"

namespace vorlent::social {

using service::Json;
using service::member;
using service::text_at;

std::string group_digits(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  if (negative) digits.erase(0, 1);
  std::string out;
  int n = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (n > 0 && n % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++n;
  }
  return negative ? "-" + out : out;
}

namespace {

// A number field of a reply: its default when absent, else an integer (a
// JSON integer or a decimal text); anything else is refused.
std::int64_t number_field(const Json& info, const char* key, std::int64_t def = 0) {
  const Json& v = member(info, key);
  if (v.is_null()) return def;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d > -9e18 && d < 9e18 && d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (!s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos)
      return std::stoll(s);
  }
  throw std::runtime_error(std::string("字段 ") + key + " 不是数字");
}

std::string text_or(const Json& info, const char* key, const std::string& def) {
  const Json& v = member(info, key);
  if (v.is_null()) return def;
  return service::as_text(v);
}

}  // namespace

std::string live_room_title(const Json& info) { return "直播间信息 - " + text_or(info, "title", "未知直播间"); }

std::string live_room_text(const Json& info, std::int64_t room_id, const std::string& uname) {
  const std::int64_t status = number_field(info, "live_status");
  const std::int64_t online = number_field(info, "online");
  const std::int64_t attention = number_field(info, "attention");
  const std::int64_t uid = number_field(info, "uid");
  const char* state = status == 0 ? "未开播" : status == 1 ? "直播中" : status == 2 ? "轮播中" : "未知";
  std::string live_time = text_or(info, "live_time", "");
  std::string tags = text_or(info, "tags", "");
  std::string desc = text_or(info, "description", "");
  std::string out;
  out += "直播间标题: " + text_or(info, "title", "未知直播间") + "\n";
  out += "主播: " + uname + "\n";
  out += std::string("状态: ") + state + "\n";
  out += "分区: " + text_or(info, "parent_area_name", "") + " - " + text_or(info, "area_name", "未知分区") + "\n";
  out += "人气: " + group_digits(online) + "\n";
  out += "关注数: " + group_digits(attention) + "\n";
  out += "开播时间: " + (live_time.empty() ? std::string("未开播") : live_time) + "\n";
  out += "房间号: " + std::to_string(room_id) + "\n";
  out += "主播UID: " + std::to_string(uid) + "\n";
  out += "标签: " + (tags.empty() ? std::string("无") : tags) + "\n";
  out += "\n简介:\n";
  out += desc.empty() ? std::string("暂无简介") : desc;
  return out;
}

std::string video_info_text(const Json& info) {
  const Json& owner = member(info, "owner");
  const Json& stat = member(info, "stat");
  auto num = [](const Json& j, const char* key, std::int64_t def) { return service::int_at(j, key, def); };
  std::string out;
  out += "标题: " + text_or(info, "title", "未知") + "\n";
  out += "BV号: " + text_or(info, "bvid", "未知") + "\n";
  out += "AV号: " + text_or(info, "aid", "未知") + "\n";
  out += "UP主: " + text_or(owner, "name", "未知") + " (UID: " + text_or(owner, "mid", "未知") + ")\n";
  out += "分区: " + text_or(info, "tname", "未知") + "\n";
  out += std::string("类型: ") + (num(info, "copyright", 0) == 1 ? "原创" : "转载") + "\n";
  std::time_t when = static_cast<std::time_t>(num(info, "pubdate", 0));
  std::tm tm{};
  localtime_r(&when, &tm);
  char date[32] = {0};
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  out += std::string("发布时间: ") + date + "\n";
  const std::int64_t duration = num(info, "duration", 0);
  out += "时长: " + std::to_string(duration / 60) + "分" + std::to_string(duration % 60) + "秒\n";
  out += "分级数: " + text_or(info, "videos", "1") + "\n";
  out += "\n";
  const std::pair<const char*, const char*> counters[] = {{"播放: ", "view"},  {"弹幕: ", "danmaku"},
                                                          {"评论: ", "reply"}, {"点赞: ", "like"},
                                                          {"投币: ", "coin"},  {"分享: ", "share"}};
  for (const auto& [label, key] : counters) out += label + group_digits(num(stat, key, 0)) + "\n";
  out += "\n简介:\n";
  out += text_or(info, "desc", "无") + "\n";
  return out;
}

std::string triple_report(const Json& result) {
  auto flag = [&](const char* key) {
    const Json& v = member(result, key);
    return v.is_boolean() ? v.get<bool>() : service::as_int(v, 0) != 0;
  };
  std::vector<std::string> parts;
  if (flag("like")) parts.push_back("点赞");
  if (flag("coin")) parts.push_back("投币×" + std::to_string(service::int_at(result, "multiply", 0)));
  if (flag("fav")) parts.push_back("收藏");
  if (parts.empty()) return "一键三连完成，但部分操作可能已执行过";
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : " + ") + p;
  return "一键三连成功！\n\n已完成：" + joined;
}

Json profile_from_card(const Json& card, std::int64_t mid, bool author_card) {
  const Json& vip = member(card, "vip");
  const std::int64_t vip_type = service::int_at(vip, "type", 0);
  auto object_or_empty = [](const Json& j) { return j.is_object() ? j : Json::object(); };
  Json p = {
      {"uname", text_at(card, "name")},
      {"mid", mid},
      {"sign", text_at(card, "sign")},
      {"sex", text_at(card, "sex")},
      {"level_info", {{"current_level", service::int_at(card, "level", 0)}, {"current_exp", 0}, {"next_exp", 0}}},
      {"vipStatus", vip_type > 0 ? 1 : 0},
      {"vipType", vip_type},
      {"official", object_or_empty(member(card, "official"))},
      {"live_room", object_or_empty(member(card, "live_room"))},
      {"fans_badge", member(card, "fans_badge").is_null() ? Json(false) : member(card, "fans_badge")},
  };
  if (author_card) {
    p["pendant"] = object_or_empty(member(card, "pendant"));
    p["nameplate"] = object_or_empty(member(card, "nameplate"));
    p["vip"] = object_or_empty(vip);
    p["money"] = 0;
  }
  return p;
}

std::vector<std::string> folder_cells(const Json& folder) {
  std::string date;
  if (std::int64_t ctime = service::int_at(folder, "ctime", 0); ctime != 0) {
    std::time_t t = static_cast<std::time_t>(ctime);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16] = {0};
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    date = buf;
  }
  return {text_at(folder, "title"), std::to_string(service::int_at(folder, "media_count", 0)),
          service::int_at(folder, "attr", 0) == 0 ? "公开" : "私密", date};
}

std::string episode_row(const Json& episode) {
  std::string title = text_at(episode, "title");
  std::string number, name;
  if (title.empty()) {
    std::string index = text_at(episode, "index");
    number = "第" + (index.empty() ? std::string("?") : index) + "话";
    name = text_at(episode, "long_title");
  } else {
    number = title;
    name = text_at(episode, "long_title");
    if (name.empty()) name = title;
  }
  std::string row = number + " - " + name;
  std::string badge = text_at(episode, "badge");
  if (!badge.empty()) row += " [" + badge + "]";
  return row;
}

std::string episode_info_line(const Json& episodes, const Json& season) {
  std::string line = "共 " + std::to_string(episodes.is_array() ? episodes.size() : 0) + " 集";
  const Json& rating = member(season, "rating");
  if (season.is_object() && !season.empty() && rating.is_object()) {
    double score = service::as_double(member(rating, "score"), 0.0);
    if (score > 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", score);
      line += std::string(" | 评分: ") + buf;
    }
  }
  return line;
}

std::string picture_row(const Json& pic, int n) {
  std::string row = "图片 " + std::to_string(n);
  std::int64_t w = service::int_at(pic, "width", 0), h = service::int_at(pic, "height", 0);
  if (w != 0 && h != 0) row += " (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  return row;
}

bool is_web_link(const std::string& url) {
  auto starts = [&](const char* p) {
    const std::string prefix(p);
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // No blanks or control characters inside a link handed to the browser.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace vorlent::social
