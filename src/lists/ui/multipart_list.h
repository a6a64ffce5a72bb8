#pragma once
// The list of a video's parts in the main list (mode "multipart_selection"):
// built from the service's part list, and drawn again from a saved state.
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/shell/list_source.h"

namespace vorlent::lists {

// The part list's short title.
inline constexpr const char* kMultipartTitle = "多P视频选择";

// "3分07秒" above a minute, else "45秒".
std::string part_duration_text(std::int64_t seconds);

// One row per entry that has a cid, in the service's order.
std::vector<ListRow> multipart_rows(const std::string& bvid, std::int64_t aid,
                                    const service::Json& pagelist);

// Pushes the shown list, replaces it by the part list and selects row 0.
void show_multipart_selection(Shell& shell, const std::string& bvid, std::int64_t aid,
                              const std::string& title, const service::Json& pagelist);

// Draws a saved part list again (Backspace back onto it).
void restore_multipart_selection(Shell& shell, const app::NavState& state);

}  // namespace vorlent::lists
