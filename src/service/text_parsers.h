#pragma once
// Small parsers and generators the endpoint families share: durations as the
// service writes them, the feed's last_showlist, BV ids in app URIs, and the
// random identity and trace ids of the app requests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/json.h"
#include "service/runtime.h"

namespace vorlent::service {

// Seconds of a duration as the service sends it: a number (whole seconds), a
// text "m:ss" or "h:mm:ss", or a text of digits. Anything else is 0, and so is
// a colon text with a field that is not a number.
std::int64_t duration_seconds(const Json& raw);
std::int64_t duration_seconds(std::string_view text);

// "av_12,av_34" for the non-zero ids, in order.
std::string last_showlist(const std::vector<std::int64_t>& ids);

// The first "BV" followed by letters and digits, when the URI holds
// "/video/BV"; empty otherwise.
std::string bvid_from_uri(std::string_view uri);

// Seconds as "MM:SS"; minutes are not wrapped at 60 (4505 gives "75:05").
std::string minutes_seconds_text(std::int64_t seconds);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string utf8_or_replaced(std::string_view bytes);

// `digits` random lower-case hexadecimal digits.
std::string random_hex(const Runtime& rt, int digits);
// A random version-4 UUID as 32 lower-case hexadecimal digits, no dashes.
std::string random_uuid_hex(const Runtime& rt);
// The app requests' x-bili-trace-id: uuid ":" uuid ":0:0".
std::string app_trace_id(const Runtime& rt);

}  // namespace vorlent::service
