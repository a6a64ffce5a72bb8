// Records the player reads from the service: an interactive node's options
// and the AI summary's status record, each taken from one reply body under
// the client's JSON limits, as a whole and from its `data`.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playback/interactive_walk.h"
#include "playback/player_danmaku.h"
#include "service/ai_conclusion_models.h"
#include "service/json.h"

using namespace vorlent;

namespace {

void take(const service::Json& value) {
  auto choices = playback::read_interactive_choices(value);
  for (const auto& c : choices.choices)
    if (c.option.empty()) __builtin_trap();
  (void)playback::decide_ai_summary(value);
  auto view = playback::ai_summary_view(service::AiConclusionData(value));
  if (view.summary.empty()) __builtin_trap();
  (void)playback::live_count(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  service::Json value;
  try {
    value = service::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (...) {
    return 0;
  }
  take(value);
  if (value.is_object()) {
    auto it = value.find("data");
    if (it != value.end()) take(*it);
  }
  return 0;
}
