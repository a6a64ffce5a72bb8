#pragma once
// The text of a user's profile sheet.
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::social {

using service::Json;

// The first text: what the record holds, with the counts still loading.
std::string format_user_info(const Json& info);

// The three count lines; none for a failed query.
struct ProfileCounts {
  std::optional<std::int64_t> followings;
  std::optional<std::int64_t> followers;
  std::optional<std::int64_t> videos;
};
// The completed text: the counts and the display items after them.
std::string completed_user_info(const Json& info, const ProfileCounts& counts);

// 2 (following) and 6 (mutual) count as followed.
bool is_followed(std::optional<std::int64_t> attribute);
std::string follow_button_label(std::optional<std::int64_t> attribute);

// One line of the VIP claims' result.
std::string vip_claim_line(bool ok, const std::string& text);
std::string vip_claim_failure_line(const std::string& label, const std::string& error);

}  // namespace vorlent::social
