/*
 * Keeps JSON records by key behind one mutex that every member function takes, so threads can
 * share the single cache handed out by play_url_cache().
 */
#include "download/play_url_cache.h"

namespace vorlent::download {

void PlayUrlCache::put(const std::string& key, nlohmann::json record) {
  std::lock_guard lock(mutex_);
  // A second put under the same key replaces both the record and its time.
  entries_[key] = Entry{std::move(record), std::chrono::system_clock::now()};
}

std::optional<nlohmann::json> PlayUrlCache::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // The record is copied while the lock is held, so a later clear() cannot touch what the caller
  // got.
  return it->second.record;
}

void PlayUrlCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

size_t PlayUrlCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

PlayUrlCache& play_url_cache() {
  static PlayUrlCache cache;
  return cache;
}

}  // namespace vorlent::download
