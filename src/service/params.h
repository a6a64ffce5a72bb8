#pragma once
// Query and form parameters: name -> value, values are texts or numbers.
// A std::map keeps names in byte order, which for UTF-8 is code-point order,
// the order both signers sort by.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/json.h"

namespace vorlent::service {

using Params = std::map<std::string, Json>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Text form of a parameter value: numbers in decimal, null as "".
std::string param_text(const Json& value);

// Every byte but ASCII letters, digits and "_.-~" as %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// The same, but a space becomes "+" (HTML-form encoding).
std::string form_encode(std::string_view text);
// key=value pairs joined by "&", in the map's order.
std::string encode_query(const Params& params, bool space_as_plus);
// Decodes %XX (and "+" as a space when asked); malformed escapes stay as they are.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// Case-insensitive header lookup and replacement.
bool header_name_equal(std::string_view a, std::string_view b);
const std::string* find_header(const Headers& headers, std::string_view name);
// The defaults with each of `overrides` replacing the default of the same name.
Headers merge_headers(const Headers& defaults, const Headers& overrides);

}  // namespace vorlent::service
