#pragma once
// Speaks a video's danmaku through the screen reader, each at its moment in
// the play position that the player feeds in.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::playback {

struct Danmaku {
  double time = 0;
  std::string text;
  std::int64_t type = 1;
  std::int64_t color = 16777215;
};

// Fetches a part's danmaku document (the client's get_danmaku); may throw.
using DanmakuFetcher = std::function<std::string(std::int64_t cid)>;

class DanmakuReader {
 public:
  explicit DanmakuReader(DanmakuFetcher client = {});

  // The speech seam, the process-wide speech wrapper unless a test replaces it.
  std::function<bool(const std::string& text)> speak_text;
  std::function<bool()> speech_available;

  bool load_danmaku(std::int64_t cid);
  // False when the document does not parse; the loaded list then stays.
  bool parse_danmaku_xml(std::string_view xml_content);
  static bool should_filter_danmaku(std::string_view text);

  void start_reading(double current_time = 0);
  void stop_reading();
  void seek_to_time(double time_sec);
  void update_position(double current_time);
  void set_settings(std::optional<double> read_delay = std::nullopt,
                    std::optional<int> max_text_length = std::nullopt,
                    std::optional<double> read_interval = std::nullopt);

  std::vector<Danmaku> danmaku_list() const;
  std::size_t current_index() const;
  bool is_enabled() const;
  bool is_reading() const;
  int max_text_length() const;
  double read_delay() const;
  double read_interval() const;

 private:
  void _speak_danmaku(const std::string& text);
  // Index of the first comment at or after the position; caller holds mutex_.
  std::size_t _index_at(double position) const;

  DanmakuFetcher client_;
  // The player's monitor thread and the GUI thread both drive the reader, and
  // a reload replaces the list under a running update.
  mutable std::mutex mutex_;
  std::vector<Danmaku> danmaku_list_;
  std::size_t current_index_ = 0;
  bool is_enabled_ = false;
  bool is_reading_ = false;
  double _last_position = 0;
  int max_text_length_ = 50;
  double read_delay_ = 0.5;
  double read_interval_ = 2.0;
  // A refusal was logged and no danmaku was taken since.
  std::atomic<bool> refusal_logged_{false};
};

// The process-wide reader, made on first call with that call's client.
DanmakuReader& get_danmaku_reader(DanmakuFetcher client = {});

}  // namespace vorlent::playback
