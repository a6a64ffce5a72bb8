#pragma once

namespace vorlent {

inline constexpr const char* APP_TITLE = "Vorlent";
inline constexpr const char* APP_VERSION = "1.1.0.0";

}  // namespace vorlent
