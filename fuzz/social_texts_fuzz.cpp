// Replies and rows as the menu, the link rule and the detail texts read
// them: any JSON must give a text or a clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "service/json.h"
#include "social/detail_texts.h"
#include "social/row_links.h"
#include "social/row_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlent;
  service::Json j = service::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (j.is_discarded()) return 0;
  const service::Json& d = j.contains("data") ? j["data"] : j;
  (void)social::video_info_text(d);
  try {
    (void)social::live_room_text(d, 1, "主播");
  } catch (const std::runtime_error&) {
  }
  (void)social::row_link(d, true);
  (void)social::row_link(d, false);
  (void)social::row_menu("home", d);
  (void)social::folder_cells(d);
  (void)social::episode_row(d);
  (void)social::episode_info_line(service::member(d, "episodes"), d);
  (void)social::picture_row(d, 1);
  (void)social::triple_report(d);
  (void)social::profile_from_card(d, 1, true);
  return 0;
}
