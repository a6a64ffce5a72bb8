#pragma once
// Where an external player may be installed, and starting it. The system's
// own records (Windows: the registry) and its fixed install folders differ
// per platform; callers only see candidate paths in search order.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vorlent::platform {

class PlayerLocator {
 public:
  // PotPlayer executables that the system's records name, in search order.
  // Only existing files. Linux keeps no such records: always empty.
  static std::vector<std::filesystem::path> registered_potplayer();
  // PotPlayer's standard install locations, in search order (they may not
  // exist). Linux has no standard PotPlayer install: empty.
  static std::vector<std::filesystem::path> standard_potplayer_paths();
};

}  // namespace vorlent::platform
