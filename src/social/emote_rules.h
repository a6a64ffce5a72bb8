#pragma once
// The emote panel flattened into the picker's entries.
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::social {

struct EmoteEntry {
  std::string text;
  bool animated = false;  // `type` 3
};

// Package after package, each in the service's order.
std::vector<EmoteEntry> flatten_emotes(const service::Json& panel);

}  // namespace vorlent::social
