/*
 * Keeps a local JSON list of the videos played from a room by rewriting the whole file for each
 * new record. The default path comes from the home directory, but the caller passes the file to
 * use. Failures come back as false and are not thrown.
 */
#include "sync/sync_history.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/file_store.h"
#include "common/json_limits.h"
#include "common/log.h"

namespace vorlent::sync {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

namespace {
// Far above a hundred records; a larger file is not ours to rewrite.
constexpr std::size_t kMaxHistoryBytes = 8u * 1024 * 1024;
}

fs::path sync_history_file() {
  // An unset or empty HOME falls back to the current directory.
  const char* home = std::getenv("HOME");
  fs::path base = home && *home ? fs::path(home) : fs::current_path();
  return base / ".vorlent" / "sync_history.json";
}

bool add_sync_history(const fs::path& file, const SyncHistoryRecord& record) {
  try {
    // Held across reading, changing and writing, so that two calls for one file cannot both start
    // from the same old list and lose a record.
    std::lock_guard lock(file_lock(file));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    OrderedJson history = OrderedJson::array();
    FileRead read = read_whole_file(file);
    if (read.status == ReadStatus::Unreadable) return false;
    if (read.status == ReadStatus::Ok) {
      if (read.content.size() > kMaxHistoryBytes) return false;
      OrderedJson old = parse_json_bounded<OrderedJson>(read.content);
      if (old.is_array())
        history = std::move(old);
      else if (!old.is_discarded())
        return false;  // valid JSON of another kind: never rewritten
    }
    OrderedJson r = OrderedJson::object();
    r["bvid"] = record.bvid.empty() ? OrderedJson(nullptr) : OrderedJson(record.bvid);
    r["aid"] = record.aid ? OrderedJson(record.aid) : OrderedJson(nullptr);
    r["title"] = record.title;
    r["timestamp"] = record.timestamp;
    r["sync_source"] = true;
    r["video_url"] = record.video_url;
    r["cid"] = record.cid ? OrderedJson(record.cid) : OrderedJson(nullptr);
    // With 100 records stored, the insert makes 101 and the loop takes the last one, the oldest,
    // off again.
    history.insert(history.begin(), std::move(r));
    while (history.size() > kMaxSyncHistory) history.erase(history.end() - 1);
    // The replace handler swaps invalid UTF-8 in a title for U+FFFD, where the default would throw
    // and lose the record.
    std::string text =
        history.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    return write_file_atomically(file, text);
  } catch (const std::exception& e) {
    log_debug(std::string("sync history not written: ") + e.what());
    return false;
  }
}

}  // namespace vorlent::sync
