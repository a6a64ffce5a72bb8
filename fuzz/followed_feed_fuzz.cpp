// Dynamic feed items into rows: the text of a dynamic, the video found in
// it, the rows of a user's space and of the followed feed (whose old-form
// items carry a second JSON document in `card`).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lists/dynamic_rules.h"
#include "service/json.h"

using namespace vorlent;

namespace {

void rows_of(const service::Json& item) {
  (void)lists::_parse_dynamic_text(item);
  (void)lists::_extract_video_info(service::member(item, "modules"));
  if (auto row = lists::user_dynamic_row(item, 1, "用户")) (void)lists::feed_video_cells(*row);
  for (bool first : {true, false})
    if (auto row = lists::followed_video_row(item, first, 1715946937)) (void)lists::feed_video_cells(*row);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Bad JSON and nesting past the limit come back as a discarded value.
  service::Json doc = service::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  rows_of(doc);
  const service::Json& items = service::member(service::member(doc, "data"), "items");
  if (items.is_array())
    for (const auto& item : items) rows_of(item);
  return 0;
}
