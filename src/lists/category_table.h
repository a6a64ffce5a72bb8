#pragma once
// The fixed table of video zones and their sub-zones, and which of them the
// season index serves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlent::lists {

struct Category {
  std::int64_t tid;
  const char* name;
  std::optional<std::int64_t> parent_tid;  // none for a top-level row
  bool has_children;
  const char* special_type;  // "recommend", "followings", or nullptr
};

// All 151 rows in their fixed order: the 23 top-level rows first.
const std::vector<Category>& categories();
// The top-level rows in table order.
std::vector<Category> top_categories();
// The children of a zone by ascending tid.
std::vector<Category> child_categories(std::int64_t parent_tid);
const Category* find_category(std::int64_t tid);
// The season type of the categories the season index serves.
std::optional<int> pgc_season_type(std::int64_t tid);

}  // namespace vorlent::lists
