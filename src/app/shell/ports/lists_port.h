#pragma once
// What other features ask of the main list's sources.
#include <cstdint>
#include <string>

#include "service/json.h"

namespace vorlent::app {

class ListsPort {
 public:
  virtual ~ListsPort() = default;
  // The home feed from its first batch (start-up, Backspace with nothing saved,
  // a changed home mode, a new login).
  virtual void _load_home_first() = 0;
  // Replaces the shown list by a video's parts, saving the list before it.
  virtual void show_multipart_selection(const std::string& bvid, std::int64_t aid,
                                        const std::string& title,
                                        const service::Json& pagelist) = 0;
};

}  // namespace vorlent::app
