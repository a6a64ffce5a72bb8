#pragma once
// The envelope rule with a map of known codes to the user's texts, shared by
// the endpoint families of this folder.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "service/api/api_family.h"

namespace vorlent::service::detail {

using CodeTexts = std::initializer_list<std::pair<std::int64_t, const char*>>;

// The envelope's code; false when the reply carries no numeric code.
inline bool envelope_code(const Json& reply, std::int64_t& code) {
  const Json& c = member(reply, "code");
  if (!c.is_number()) return false;
  code = as_int(c);
  return true;
}

// The payload on code 0; a code of the map raises its text; anything else
// raises action + "失败: " + message.
// Takes the reply by value: callers move it in, so the payload is moved out
// rather than copied.
inline Json payload_or_throw(Json reply, const std::string& action, CodeTexts codes,
                             const char* payload_key = "data") {
  std::int64_t code = 0;
  if (envelope_code(reply, code) && code != 0)
    for (const auto& [known, text] : codes)
      if (known == code) throw BiliApiError(text);
  return ApiFamily::_payload(std::move(reply), action, payload_key);
}

}  // namespace vorlent::service::detail
