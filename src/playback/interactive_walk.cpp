/*
 * Reads an interactive node's options out of JSON and answers the timing questions around offering
 * them. The functions keep no state: clock readings, positions and poll numbers all come in as
 * arguments. Numbers in the record pass through one lenient reader, so a badly typed field costs
 * only that field.
 */
#include "playback/interactive_walk.h"

#include <cmath>

namespace vorlent::playback {

namespace {

// A fraction is cut toward zero, so 3.7 gives 3. The 9.0e18 bound lies just under the 64-bit
// limit, because casting a larger double would be undefined.
std::int64_t int_member(const nlohmann::json& obj, const char* key, std::int64_t fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
  }
  return fallback;
}

}  // namespace

InteractiveChoices read_interactive_choices(const nlohmann::json& record) {
  InteractiveChoices out;
  if (!record.is_object()) return out;
  out.start_time_r = int_member(record, "start_time_r", 0);
  auto list = record.find("choices");
  if (list == record.end() || !list->is_array()) return out;
  for (const auto& c : *list) {
    if (!c.is_object()) continue;
    InteractiveChoice choice;
    choice.id = int_member(c, "id", 0);
    choice.cid = int_member(c, "cid", 0);
    choice.is_default = int_member(c, "is_default", 0) != 0;
    auto text = c.find("option");
    if (text != c.end() && text->is_string() && !text->get_ref<const std::string&>().empty())
      choice.option = text->get<std::string>();
    else
      choice.option = "选项";
    out.choices.push_back(std::move(choice));
  }
  return out;
}

std::string choice_path(const std::vector<std::int64_t>& history) {
  std::string out;
  for (std::int64_t id : history) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

// With a length of 100 s the mark is 95 s. Position 40 s with 50 s elapsed waits 45 s; the same
// position with 30 s elapsed is a skip and answers at once.
NodeEndDecision decide_node_end(const NodeEndInput& in) {
  using K = NodeEndDecision::Kind;
  if (in.choice_displayed || !in.key_matches) return {K::Nothing, 0};
  if (in.length_ms <= 0 || in.position_ms < 0 || !in.elapsed_s) return {K::Now, 0};
  const double length_s = static_cast<double>(in.length_ms) / 1000.0;
  const double position_s = static_cast<double>(in.position_ms) / 1000.0;
  if (position_s >= 0.95 * length_s) return {K::Now, 0};
  const double elapsed = *in.elapsed_s;
  // Ahead of the real time played: the user skipped forward.
  if (position_s > elapsed + 2) return {K::Now, 0};
  const double remaining = 0.95 * length_s - elapsed;
  if (remaining > 0) return {K::Wait, remaining};
  return {K::Now, 0};
}

// Rounded up so the wait never ends early: 3.25 s elapsed leaves 6750 ms. An unknown or non-finite
// time means no wait.
std::int64_t single_choice_delay_ms(std::optional<double> elapsed_s) {
  if (!elapsed_s || !std::isfinite(*elapsed_s)) return 0;
  const double left = 10000.0 - *elapsed_s * 1000.0;
  return left > 0 ? static_cast<std::int64_t>(std::ceil(left)) : 0;
}

ArmPoll decide_arm_poll(bool has_player, MediaState state, bool failed, int poll_number) {
  if (!has_player) return ArmPoll::KeepPolling;
  if (failed || state == MediaState::Error) return ArmPoll::OfferNow;
  // Still opening after about 4 s: the stream is stuck.
  if (state == MediaState::Opening && poll_number >= 8) return ArmPoll::OfferNow;
  return ArmPoll::Attach;
}

}  // namespace vorlent::playback
