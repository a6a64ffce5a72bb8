#pragma once

namespace vorlent {

inline constexpr const char* APP_TITLE = "Vorlent";
inline constexpr const char* APP_VERSION = "1.1.0.0";

}  // namespace vorlent

namespace vorlent {

// The maker's community-group invitation page; empty in this build, and then
// "加入QQ群" opens nothing and says so.
inline constexpr const char* COMMUNITY_GROUP_URL = "";

}  // namespace vorlent
