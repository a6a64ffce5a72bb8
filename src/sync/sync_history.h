#pragma once
// sync_history.json: the videos started from a room, newest first, at most
// 100. Nothing reads it back; a file we cannot read as an array stays as it
// is.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlent::sync {

struct SyncHistoryRecord {
  std::string bvid;         // empty: null
  std::int64_t aid = 0;     // 0: null
  std::string title;
  double timestamp = 0;
  std::string video_url;
  std::int64_t cid = 0;     // 0: null
};

inline constexpr std::size_t kMaxSyncHistory = 100;

// ~/.vorlent/sync_history.json
std::filesystem::path sync_history_file();
// Prepends the record; false when the file was left as it was.
bool add_sync_history(const std::filesystem::path& file, const SyncHistoryRecord& record);

}  // namespace vorlent::sync
