#pragma once
// The downloads' cache of play-URL records. Nothing stores entries in it
// yet; the download paths only empty it.
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vorlent::download {

class PlayUrlCache {
 public:
  void put(const std::string& key, nlohmann::json record);
  std::optional<nlohmann::json> get(const std::string& key) const;
  void clear();
  size_t size() const;

 private:
  struct Entry {
    nlohmann::json record;
    std::chrono::system_clock::time_point stored;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The one cache of the program.
PlayUrlCache& play_url_cache();

}  // namespace vorlent::download
