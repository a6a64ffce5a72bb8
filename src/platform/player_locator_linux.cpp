/*
 * Answers both searches for an installed player with an empty list of candidates.
 */
#include "platform/player_locator.h"

namespace vorlent::platform {

std::vector<std::filesystem::path> PlayerLocator::registered_potplayer() { return {}; }

std::vector<std::filesystem::path> PlayerLocator::standard_potplayer_paths() { return {}; }

}  // namespace vorlent::platform
