// The small text parsers of replies and rows: durations, ids in URIs, UTF-8
// repair, tags and entities, cuts by code points.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lists/text_rules.h"
#include "service/json.h"
#include "service/text_parsers.h"

using namespace vorlent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The provider takes integers from the end of the input and the remaining bytes from its front,
  // so a seed's leading bytes are the text itself.
  FuzzedDataProvider in(data, size);
  // Covers the full signed range, negatives included; an empty input gives the lowest value.
  const auto count = in.ConsumeIntegral<std::int64_t>();
  const auto cut = in.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string text = in.ConsumeRemainingBytesAsString();

  (void)service::duration_seconds(std::string_view(text));
  (void)service::bvid_from_uri(text);
  (void)service::utf8_or_replaced(text);
  (void)service::minutes_seconds_text(count);
  // The Json readers run only on text that parsed. Text that did not parse still reaches the
  // duration reader below, wrapped as a Json string.
  const service::Json j = service::parse_json(text);
  if (!j.is_discarded()) {
    (void)service::duration_seconds(j);
    (void)lists::normalize_duration(j);
    (void)lists::duration_text(j);
    (void)service::as_int(j);
    (void)service::as_double(j);
    (void)service::as_text(j);
  }
  (void)service::duration_seconds(service::Json(text));
  (void)lists::duration_text(count);
  (void)lists::play_count_text(count);
  (void)lists::date_text(count);
  (void)lists::date_time_text(count);
  // Entities are decoded after the tags are gone, so the decoder sees strip_tags output, not the
  // raw text.
  const std::string stripped = lists::strip_tags(text);
  (void)lists::decode_html_entities(stripped);
  (void)lists::code_point_count(text);
  (void)lists::cut_code_points(text, cut);
  (void)lists::shorten(text, cut);
  return 0;
}
