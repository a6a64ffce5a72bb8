/*
 * Turns received data and player positions into plain values that a window can show or speak,
 * without touching a window or player itself. A live message goes through handle_live_message, and
 * an entry it yields can be added to LiveDanmakuList, whose revision and size
 * plan_live_list_update compares with what is on screen. For a summary, decide_ai_summary chooses
 * between a dialog and an information box, and ai_summary_view lays out the parsed data. Apart
 * from that list, nothing here keeps state between calls.
 */
#include "playback/player_danmaku.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "playback/player_time.h"
#include "service/ai_conclusion_models.h"

namespace vorlent::playback {

std::string danmaku_send_prompt(bool is_live, std::int64_t position_ms) {
  if (is_live) return "请输入弹幕内容:";
  return "当前进度: " + format_time(static_cast<double>(position_ms)) + "\n请输入弹幕内容:";
}

// Only a danmaku can give a list entry, and it does so even with reading off; gifts and super
// chats are spoken or dropped. A danmaku without text gives neither entry nor speech.
LiveMessageOutcome handle_live_message(const LiveMessageValues& m, bool reading_on,
                                       bool speech_available, const std::string& arrival_time) {
  LiveMessageOutcome out;
  const bool speak = reading_on && speech_available;
  switch (m.kind) {
    case LiveMessageKind::Danmaku: {
      if (!m.text || m.text->empty()) break;
      std::string user = m.user && !m.user->empty() ? *m.user : std::string("匿名");
      out.entry = LiveDanmakuEntry{arrival_time, std::move(user), *m.text};
      if (speak) out.speech = *m.text;
      break;
    }
    case LiveMessageKind::Gift:
      if (speak && m.has_gift) {
        std::string text = m.gift_user + "送出" + m.gift_name;
        // A count of 1 adds nothing to the sentence, and neither does 0, which live_count gives
        // for a value it cannot use.
        if (m.gift_num > 1) text += "乘以" + std::to_string(m.gift_num);
        out.speech = std::move(text);
      }
      break;
    case LiveMessageKind::SuperChat:
      if (speak && m.has_super_chat)
        out.speech = "醒目留言，" + m.super_chat_user + "说，" + m.super_chat_message;
      break;
    case LiveMessageKind::Other:
      break;
  }
  return out;
}

std::int64_t live_count(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Casting a double outside the integer's range is undefined, so the size is tested first; a
    // fraction is cut, 3.7 giving 3.
    return std::isfinite(d) && std::fabs(d) < 9.0e18 ? static_cast<std::int64_t>(d) : 0;
  }
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    // Eighteen digits stay below 10^18, so the sum cannot overflow. A sign, space or point
    // anywhere gives 0.
    if (s.empty() || s.size() > 18) return 0;
    std::int64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  return 0;
}

void LiveDanmakuList::add(LiveDanmakuEntry entry) {
  entries_.push_back(std::move(entry));
  while (entries_.size() > kMaxCount) entries_.pop_front();
  // Counts additions, not entries held: after 503 adds the size is 500 and the revision 503.
  ++revision_;
}

// The first test also protects the unsigned subtractions after it. With 500 rows shown at revision
// 100, a list now at revision 700 has 600 new entries but holds 500, so it is refilled.
LiveListUpdate plan_live_list_update(std::uint64_t shown_revision, std::size_t shown_rows,
                                     std::uint64_t revision, std::size_t size) {
  LiveListUpdate plan;
  // Each entry added moves the revision by one.
  if (revision < shown_revision || revision - shown_revision > size ||
      shown_rows + (revision - shown_revision) < size) {
    plan.refill = true;
    return plan;
  }
  plan.insert = static_cast<std::size_t>(revision - shown_revision);
  // Cannot wrap below zero, because too few rows already led to a refill. 500 rows shown, 3
  // inserted and 500 held give 3 to drop.
  plan.drop = shown_rows + plan.insert - size;
  return plan;
}

std::string local_clock_text(double unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // Fills the caller's own struct, where localtime would use a static one shared between threads.
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

std::int64_t jump_target_ms(double seconds, std::int64_t length_ms) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // Rounding to a thousandth of a millisecond removes only floating-point noise; the cast below
  // still cuts real fractions, so 1.2345 s gives 1234.
  const double ms = std::round(seconds * 1000.0 * 1000.0) / 1000.0;  // 125.7 s -> 125700, not 125699
  std::int64_t target = ms >= 9.0e18 ? std::numeric_limits<std::int64_t>::max()
                                     : static_cast<std::int64_t>(ms);
  if (length_ms > 0 && target > length_ms) target = length_ms;
  return target;
}

std::string danmaku_time_text(double seconds) {
  // The floor below shows a second only once it is reached: 59.9 is passed on as 59000 ms.
  if (!std::isfinite(seconds) || seconds < 0) return "00:00";
  return format_time(std::floor(seconds) * 1000.0);
}

std::vector<DanmakuListRow> danmaku_list_rows(const std::vector<Danmaku>& list) {
  std::vector<DanmakuListRow> rows;
  rows.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    rows.push_back({list[i].text, danmaku_time_text(list[i].time), i});
  return rows;
}

AiSummaryOutcome decide_ai_summary(const nlohmann::json& reply) {
  // Only a JSON true counts; 1, "true" or a reply that is no object reads as false.
  auto flag = [&](const char* key) {
    if (!reply.is_object()) return false;
    auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
  };
  auto msg_or = [&](const char* fallback) {
    if (reply.is_object()) {
      auto it = reply.find("msg");
      if (it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    }
    return std::string(fallback);
  };
  if (flag("status")) {
    const nlohmann::json empty = nlohmann::json::object();
    // Calling find is fine here, since a true status proves the reply is an object.
    auto data = reply.find("data");
    service::AiConclusionData parsed(data != reply.end() ? *data : empty);
    if (!parsed.has_content()) return {AiSummaryOutcome::Kind::Info, "该视频暂无AI总结内容"};
    return {AiSummaryOutcome::Kind::Dialog, {}};
  }
  if (flag("handling")) return {AiSummaryOutcome::Kind::Info, msg_or("AI处理中，请稍后再试")};
  return {AiSummaryOutcome::Kind::Info, msg_or("当前视频暂不支持AI视频总结")};
}

std::string AiSummaryView::votes_label() const {
  return "👍 " + std::to_string(like_num) + "   👎 " + std::to_string(dislike_num);
}

AiSummaryView ai_summary_view(const service::AiConclusionData& data) {
  AiSummaryView view;
  view.summary = data.get_summary();
  if (view.summary.empty()) view.summary = "暂无文字总结";
  for (const auto& section : data.get_outline()) {
    AiOutlineRow row;
    row.time = section.get_time_str();
    row.title = section.title;
    row.timestamp = section.timestamp;
    for (const auto& point : section.part_outline) {
      // Looks at the text built so far, so empty points at the start leave no stray separator.
      if (!row.content.empty()) row.content += " | ";
      row.content += point.content;
    }
    view.outline.push_back(std::move(row));
  }
  view.like_num = data.like_num;
  view.dislike_num = data.dislike_num;
  return view;
}

}  // namespace vorlent::playback
