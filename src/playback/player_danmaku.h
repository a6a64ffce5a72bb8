#pragma once
// What the player window decides about danmaku without a window: the send
// prompt, one live message turned into a list entry and a spoken text, the
// bounded live list, the rows of the danmaku list and of the AI summary, and
// the jump target of a row.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "playback/danmaku_reader.h"

namespace vorlent::service {
class AiConclusionData;
}

namespace vorlent::playback {

inline constexpr std::int64_t kDanmakuWhite = 16777215;
inline constexpr int kDanmakuFontSize = 25;
inline constexpr int kDanmakuModeScroll = 1;

// "请输入弹幕内容:" for a live room, else the position as MM:SS in front.
std::string danmaku_send_prompt(bool is_live, std::int64_t position_ms);

// ---- live messages ----------------------------------------------------------

enum class LiveMessageKind { Danmaku, Gift, SuperChat, Other };

// The accessor values of one received message.
struct LiveMessageValues {
  LiveMessageKind kind = LiveMessageKind::Other;
  std::optional<std::string> text;  // danmaku
  std::optional<std::string> user;  // danmaku sender
  bool has_gift = false;
  std::string gift_user, gift_name;
  std::int64_t gift_num = 0;
  bool has_super_chat = false;
  std::string super_chat_user, super_chat_message;
};

struct LiveDanmakuEntry {
  std::string time;  // local arrival time, HH:MM:SS
  std::string user;  // "匿名" without a sender
  std::string text;
  bool operator==(const LiveDanmakuEntry&) const = default;
};

struct LiveMessageOutcome {
  std::optional<LiveDanmakuEntry> entry;  // appended to the list
  std::optional<std::string> speech;      // spoken without interrupting
};

LiveMessageOutcome handle_live_message(const LiveMessageValues& message, bool reading_on,
                                       bool speech_available, const std::string& arrival_time);

// A gift's count as received (a number or digits); 0 when it is neither.
std::int64_t live_count(const nlohmann::json& value);

// The received danmaku, oldest first, never more than the limit.
class LiveDanmakuList {
 public:
  static constexpr std::size_t kMaxCount = 500;
  void add(LiveDanmakuEntry entry);
  const std::deque<LiveDanmakuEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  // Grows with every entry, also once old ones drop out.
  std::uint64_t revision() const { return revision_; }

 private:
  std::deque<LiveDanmakuEntry> entries_;
  std::uint64_t revision_ = 0;
};

// How the newest-first list window catches up with the list: the rows to put
// on top and the oldest rows to take off the bottom, so the row the user is on
// stays where it is; or, when the shown rows cannot be matched (more arrived
// than the list holds), all rows anew.
struct LiveListUpdate {
  bool refill = false;
  std::size_t insert = 0;  // the newest `insert` entries, above the shown rows
  std::size_t drop = 0;    // rows taken off the bottom
};
LiveListUpdate plan_live_list_update(std::uint64_t shown_revision, std::size_t shown_rows,
                                     std::uint64_t revision, std::size_t size);

// "HH:MM:SS" of a Unix time in seconds, local time.
std::string local_clock_text(double unix_seconds);

// ---- jumps and rows ---------------------------------------------------------

// Seconds to whole milliseconds inside [0, length] (length unknown: only not
// below 0); a value that is not a finite number gives 0.
std::int64_t jump_target_ms(double seconds, std::int64_t length_ms);

// The time column of the danmaku list: MM:SS, minutes not wrapped.
std::string danmaku_time_text(double seconds);

struct DanmakuListRow {
  std::string text;
  std::string time;
  std::size_t index = 0;
};
std::vector<DanmakuListRow> danmaku_list_rows(const std::vector<Danmaku>& list);

// ---- the AI summary ---------------------------------------------------------

// What the summary query's record leads to.
struct AiSummaryOutcome {
  enum class Kind { Dialog, Info } kind = Kind::Info;
  std::string text;  // the information box's text
};
AiSummaryOutcome decide_ai_summary(const nlohmann::json& reply);

struct AiOutlineRow {
  std::string time;
  std::string title;
  std::string content;  // the points joined with " | "
  std::int64_t timestamp = 0;
};
struct AiSummaryView {
  std::string summary;  // "暂无文字总结" when empty
  std::vector<AiOutlineRow> outline;
  std::int64_t like_num = 0;
  std::int64_t dislike_num = 0;
  std::string votes_label() const;
};
AiSummaryView ai_summary_view(const service::AiConclusionData& data);

}  // namespace vorlent::playback
