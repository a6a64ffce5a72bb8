#pragma once
// The player window's context menu as data: which entries a case shows, in
// which order, with which ticks. The window turns it into a wxMenu.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlent::playback {

enum class PlayerMenuAction {
  None,
  SendDanmaku,
  DanmakuList,
  LiveDanmakuList,
  DanmakuReading,
  TimeJump,
  Rate,       // value: the rate
  SeekStep,   // value: the step index
  AiSummary,
  EscExit,
  Chapter,    // value: the chapter start in seconds
};

struct PlayerMenuEntry {
  enum class Kind { Item, Check, Radio, Separator, Submenu } kind = Kind::Item;
  std::string label;
  PlayerMenuAction action = PlayerMenuAction::None;
  double value = 0;
  bool checked = false;
  std::vector<PlayerMenuEntry> children;  // Submenu only
};

struct PlayerMenuState {
  bool has_client = false;
  bool is_live = false;
  std::int64_t room_id = 0;
  std::int64_t cid = 0;
  std::int64_t aid = 0;
  std::string bvid;
  bool has_live_client = false;
  bool reader_holds_danmaku = false;
  bool has_reader = false;
  bool tolk_available = false;
  bool live_reading_enabled = false;
  bool danmaku_reading_enabled = false;
  bool has_player = false;
  double current_rate = 1.0;
  int current_step_index = 1;
  bool esc_exit_enabled = false;
  nlohmann::json view_points = nlohmann::json::array();
};

std::vector<PlayerMenuEntry> player_menu_entries(const PlayerMenuState& state);

// "0.25x", "1.0x", "4.0x".
std::string rate_label(double rate);

// A chapter's label and start: "content：MM:SS", "章节N：MM:SS" without content.
struct ChapterLabel {
  std::string label;
  double start = 0;
};
ChapterLabel chapter_label(const nlohmann::json& view_point, std::size_t position);

}  // namespace vorlent::playback
