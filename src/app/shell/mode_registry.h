#pragma once
// What each list mode does on load-more, refresh and back navigation. Every
// feature registers its own modes, so a new list needs no edit of the shell.
#include <functional>
#include <map>
#include <string>

#include "app/shell/nav_state.h"

namespace vorlent::app {

struct ModeEntry {
  std::function<void()> load_more;
  std::function<void()> refresh;
  std::function<void(const NavState&)> restore;
};

class ModeRegistry {
 public:
  void add(const std::string& mode, ModeEntry entry) { entries_[mode] = std::move(entry); }
  const ModeEntry* find(const std::string& mode) const {
    auto it = entries_.find(mode);
    return it == entries_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, ModeEntry> entries_;
};

}  // namespace vorlent::app
