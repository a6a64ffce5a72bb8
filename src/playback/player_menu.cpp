/*
 * Builds the context menu as a tree of entries, each carrying the action and value its handler
 * needs. player_menu_entries walks the state from top to bottom and adds the groups that apply,
 * using rate_label and chapter_label for the submenu texts. Most groups close with their own
 * separator, so a skipped group leaves no double line; the ESC entry has none, and the chapters
 * after it therefore put one in front.
 */
#include "playback/player_menu.h"

#include <cmath>
#include <cstdio>

#include "playback/player_core.h"
#include "playback/player_time.h"

namespace vorlent::playback {

namespace {
using Kind = PlayerMenuEntry::Kind;

PlayerMenuEntry separator() { return {Kind::Separator, "", PlayerMenuAction::None, 0, false, {}}; }

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

// %g drops trailing zeros, so 0.25 stays "0.25" while 1.0 becomes "1" and gets its ".0" back.
std::string rate_label(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", rate);
  std::string text = buf;
  if (text.find('.') == std::string::npos) text += ".0";
  return text + "x";
}

// Text content is used as it is, even when empty; other non-null content is shown as its JSON
// text, and a missing or null one becomes a numbered name. A start of "90" gives 90 seconds,
// passed to format_time as 90000 ms.
ChapterLabel chapter_label(const nlohmann::json& vp, std::size_t position) {
  ChapterLabel out;
  std::string name;
  if (vp.is_object() && vp.contains("content") && vp["content"].is_string())
    name = vp["content"].get<std::string>();
  else if (vp.is_object() && vp.contains("content") && !vp["content"].is_null())
    name = vp["content"].dump();
  else
    name = "章节" + std::to_string(position);
  double start = 0;
  if (vp.is_object() && vp.contains("from")) {
    const auto& from = vp["from"];
    // Text must be digits only, so "12.5" or "-3" leaves the start at 0.
    if (from.is_number()) {
      start = from.get<double>();
    } else if (from.is_string() && all_digits(from.get<std::string>())) {
      // A digit string too long for a double makes stod throw, which also ends as 0.
      try {
        start = std::stod(from.get<std::string>());
      } catch (...) {
        start = 0;
      }
    }
  }
  if (!std::isfinite(start) || start < 0) start = 0;
  out.start = start;
  out.label = name + "：" + format_time(start * 1000);
  return out;
}

std::vector<PlayerMenuEntry> player_menu_entries(const PlayerMenuState& s) {
  std::vector<PlayerMenuEntry> menu;
  bool added = false;
  // An id of 0 counts as absent: a live room needs its room id, a video its cid.
  if (s.has_client && ((s.is_live && s.room_id) || (!s.is_live && s.cid))) {
    menu.push_back({Kind::Item, "发送弹幕", PlayerMenuAction::SendDanmaku, 0, false, {}});
    added = true;
  }
  if (s.is_live && s.has_live_client) {
    menu.push_back({Kind::Item, "弹幕列表", PlayerMenuAction::LiveDanmakuList, 0, false, {}});
    added = true;
  } else if (!s.is_live && s.reader_holds_danmaku) {
    menu.push_back({Kind::Item, "弹幕列表", PlayerMenuAction::DanmakuList, 0, false, {}});
    added = true;
  }
  // One separator serves both entries above, and none appears when neither was added.
  if (added) menu.push_back(separator());

  if (s.is_live ? s.tolk_available : s.has_reader) {
    bool ticked = s.is_live ? s.live_reading_enabled : s.danmaku_reading_enabled;
    menu.push_back({Kind::Check, "弹幕朗读", PlayerMenuAction::DanmakuReading, 0, ticked, {}});
    menu.push_back(separator());
  }

  menu.push_back({Kind::Item, "时间跳转", PlayerMenuAction::TimeJump, 0, false, {}});
  menu.push_back(separator());

  PlayerMenuEntry rates{Kind::Submenu, "播放倍速", PlayerMenuAction::None, 0, false, {}};
  // Without a player 1.0 is ticked. The rates lie at least 0.25 apart, so the 0.01 tolerance ticks
  // one at most; a rate of 1.1 ticks none.
  double current = s.has_player ? s.current_rate : 1.0;
  for (double r : kPlaybackRates)
    rates.children.push_back(
        {Kind::Radio, rate_label(r), PlayerMenuAction::Rate, r, std::fabs(r - current) < 0.01, {}});
  menu.push_back(rates);
  menu.push_back(separator());

  PlayerMenuEntry steps{Kind::Submenu, "快进快退步长", PlayerMenuAction::None, 0, false, {}};
  // The bound must match the length of kSeekSteps. Each entry carries its index, not its seconds:
  // the 30-second step has value 2.
  for (int i = 0; i < 4; ++i)
    steps.children.push_back({Kind::Radio, std::to_string(kSeekSteps[i]) + "秒",
                              PlayerMenuAction::SeekStep, static_cast<double>(i),
                              i == s.current_step_index, {}});
  menu.push_back(steps);
  menu.push_back(separator());

  if (!s.is_live && (!s.bvid.empty() || s.aid)) {
    menu.push_back({Kind::Item, "AI视频总结", PlayerMenuAction::AiSummary, 0, false, {}});
    menu.push_back(separator());
  }

  menu.push_back({Kind::Check, "ESC键退出播放器", PlayerMenuAction::EscExit, 0, s.esc_exit_enabled, {}});

  if (s.view_points.is_array() && !s.view_points.empty()) {
    menu.push_back(separator());
    PlayerMenuEntry chapters{Kind::Submenu, "章节跳转", PlayerMenuAction::None, 0, false, {}};
    // Counts named chapters too, so a nameless third one is numbered 3.
    std::size_t position = 1;
    for (const auto& vp : s.view_points) {
      auto c = chapter_label(vp, position++);
      chapters.children.push_back({Kind::Item, c.label, PlayerMenuAction::Chapter, c.start, false, {}});
    }
    menu.push_back(chapters);
  }
  return menu;
}

}  // namespace vorlent::playback
