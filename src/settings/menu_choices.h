#pragma once
// The choices of the settings menu: each item's label with the value it
// stores. The menu, its handlers and the tests read the same tables.
#include <array>
#include <string_view>

namespace vorlent::settings {

struct MenuChoice {
  std::string_view label;
  std::string_view value;
};

inline constexpr std::array<MenuChoice, 4> kPlayerChoices{{
    {"内置播放器", "builtin"},
    {"PotPlayer", "potplayer"},
    {"音频播放器", "audio"},
    {"网页播放", "web"},
}};

inline constexpr std::array<MenuChoice, 3> kAudioPlaybackChoices{{
    {"默认", "default"},
    {"单集循环", "single_loop"},
    {"顺序播放", "sequential"},
}};

inline constexpr std::array<MenuChoice, 3> kPlaybackMemoryChoices{{
    {"从头播放", "never_resume"},
    {"继续播放", "always_resume"},
    {"询问播放", "ask"},
}};

inline constexpr std::array<MenuChoice, 2> kHomeFeedChoices{{
    {"网页端", "web"},
    {"移动端", "app"},
}};

// One volume step of the playback menu, on the player's 0 to 1 scale.
inline constexpr double kMenuVolumeStep = 0.05;

// The volume after one step up (+1) or down (-1), kept within 0 to 1.
double stepped_volume(double volume, int direction);

}  // namespace vorlent::settings
