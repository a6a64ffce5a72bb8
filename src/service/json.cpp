#include "service/json.h"

#include <charconv>
#include <cmath>

#include "common/json_limits.h"

namespace vorlent::service {

Json list_or_empty(const Json& j) { return j.is_array() ? j : Json::array(); }

Json object_or_empty(const Json& j) { return j.is_object() ? j : Json::object(); }

const Json& member(const Json& j, std::string_view key) {
  static const Json kNull;
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

std::int64_t as_int(const Json& j, std::int64_t def) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) return static_cast<std::int64_t>(j.get<std::uint64_t>());
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) return def;
    return static_cast<std::int64_t>(d);
  }
  if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
  }
  return def;
}

std::int64_t int_at(const Json& j, std::string_view key, std::int64_t def) {
  return as_int(member(j, key), def);
}

double as_double(const Json& j, double def) {
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
  }
  return def;
}

std::string as_text(const Json& j, std::string_view def) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_integer()) return std::to_string(j.get<std::int64_t>());
  if (j.is_number_unsigned()) return std::to_string(j.get<std::uint64_t>());
  if (j.is_number_float()) return j.dump();
  return std::string(def);
}

std::string text_at(const Json& j, std::string_view key, std::string_view def) {
  return as_text(member(j, key), def);
}

Json parse_json(std::string_view text) { return parse_json_bounded<Json>(text); }

}  // namespace vorlent::service
