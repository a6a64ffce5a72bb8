#pragma once
// Which context menu a row of the main list gets, as a table the window side
// turns into a wx menu.
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::social {

// One entry: a command (label and command name), a separator (empty label),
// or a submenu (label and children).
struct MenuEntry {
  std::string label;
  std::string command;
  std::vector<MenuEntry> children;

  bool separator() const { return label.empty(); }
  bool submenu() const { return command.empty() && !label.empty(); }
};

// The row's `type`, "video" when the key is absent (an empty type stays empty).
std::string plain_kind(const service::Json& row);
// `type`, else `item_type`, else "video".
std::string full_kind(const service::Json& row);

// The menu of `row` in `mode`; nothing where no menu opens (the category list).
std::optional<std::vector<MenuEntry>> row_menu(const std::string& mode, const service::Json& row);

}  // namespace vorlent::social
