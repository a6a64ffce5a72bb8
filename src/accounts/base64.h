#pragma once
// Standard Base64 (padded, no line breaks), as the cookie files store it.
#include <optional>
#include <string>

namespace vorlent::accounts {

std::string base64_encode(const std::string& bytes);
// No value for text that is not valid Base64.
std::optional<std::string> base64_decode(const std::string& text);

}  // namespace vorlent::accounts
