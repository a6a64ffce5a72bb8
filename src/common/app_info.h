#pragma once

namespace vorlent {

inline constexpr const char* APP_TITLE = "Vorlent";
// Four numbers; the build stamps them (VORLENT_VERSION, app_version.cpp).
extern const char APP_VERSION[];

}  // namespace vorlent

namespace vorlent {

// The maker's community-group invitation page; empty in this build, and then
// "加入QQ群" opens nothing and says so.
inline constexpr const char* COMMUNITY_GROUP_URL = "";

}  // namespace vorlent
