#pragma once
// The plain rules of walking an interactive video node by node: the node's
// options as the walk reads them, the choice path, the end-of-node decision
// and what one arming poll concludes.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "playback/media_backend.h"

namespace vorlent::playback {

struct InteractiveChoice {
  std::int64_t id = 0;   // the edge it leads to
  std::string option;    // its text; "选项" when the service gave none
  std::int64_t cid = 0;  // the part of the node it leads to
  bool is_default = false;
};

struct InteractiveChoices {
  std::vector<InteractiveChoice> choices;
  std::int64_t start_time_r = 0;  // negative: offered at once
  bool offered_at_once() const { return start_time_r < 0; }
};

// From the client's choices record; anything missing or of another type
// takes its default, so a hostile record gives fewer options, never an error.
InteractiveChoices read_interactive_choices(const nlohmann::json& record);

// The chosen edge ids as the service wants them: "1,2,3".
std::string choice_path(const std::vector<std::int64_t>& history);

// What to do when a node's end is reported.
struct NodeEndInput {
  bool choice_displayed = false;
  bool key_matches = true;
  std::int64_t position_ms = -1;  // -1: unknown
  std::int64_t length_ms = 0;
  std::optional<double> elapsed_s;  // since the end listener was attached
};
struct NodeEndDecision {
  enum class Kind { Nothing, Now, Wait } kind = Kind::Now;
  double wait_s = 0;
};
NodeEndDecision decide_node_end(const NodeEndInput& in);

// A single option is taken no sooner than 10 s after the node's start.
std::int64_t single_choice_delay_ms(std::optional<double> elapsed_s);

// One arming poll (numbered from 1) of the recorded player window.
enum class ArmPoll { KeepPolling, OfferNow, Attach };
ArmPoll decide_arm_poll(bool has_player, MediaState state, bool failed, int poll_number);

inline constexpr int kArmPolls = 20;
inline constexpr double kArmPollInterval = 0.5;
inline constexpr double kArmFallback = 20.0;

}  // namespace vorlent::playback

namespace vorlent::playback {

// Where the walk is: the video, the edge leading to the node, the node's
// part, the choices so far, and (once asked) the node's options and key.
struct InteractiveWalkPosition {
  std::string bvid;
  std::int64_t aid = 0;
  std::string title;
  std::int64_t edge_id = 0;
  std::optional<std::int64_t> current_cid;
  std::vector<std::int64_t> choices_history;
  InteractiveChoices choices;
  std::pair<std::int64_t, std::int64_t> key{0, 0};  // (edge id, part id)
};

}  // namespace vorlent::playback
