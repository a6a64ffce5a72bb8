/*
 * Turns a danmaku document into a list sorted by time and hands each due comment to the speech
 * function as playback moves on. load_danmaku fetches a document for parse_danmaku_xml, which
 * swaps in the new list; start_reading then places the cursor current_index_, and update_position
 * moves it forward. Load before start_reading, which does nothing on an empty list. mutex_ guards
 * the list, cursor, flags and settings, but is not held while fetching, parsing or speaking.
 */
#include "playback/danmaku_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <memory>

#include "common/log.h"
#include "platform/speech.h"
#include "platform/tolk_reader.h"
#include "playback/danmaku_text.h"

namespace vorlent::playback {

namespace {
// Kana, hangul and ideographs outside this block, such as U+3400, do not count.
bool is_cjk_ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Below the lower bound (or not a number) gives the bound.
double at_least(double value, double bound) { return value >= bound ? value : bound; }
}  // namespace

DanmakuReader::DanmakuReader(DanmakuFetcher client) : client_(std::move(client)) {
  // Looked up per call: the wrapper can be dropped and made again.
  speak_text = [](const std::string& text) { return platform::say(text, platform::SpeechKind::chatter); };
  speech_available = [] { return platform::get_tolk().available(); };
}

// On false the earlier list and cursor stay as they were. True means the document parsed, even if
// it held no usable entry.
bool DanmakuReader::load_danmaku(std::int64_t cid) {
  if (!client_) return false;
  std::string xml;
  try {
    xml = client_(cid);
  } catch (const std::exception& e) {
    log_warning(std::string("获取弹幕失败: ") + e.what());
    return false;
  } catch (...) {
    log_warning("获取弹幕失败");
    return false;
  }
  if (xml.empty()) return false;
  return parse_danmaku_xml(xml);
}

bool DanmakuReader::parse_danmaku_xml(std::string_view xml_content) {
  pugi::xml_document doc;
  auto result = load_danmaku_document(doc, xml_content);
  if (!result) {
    log_warning(std::string("弹幕XML解析失败: ") + result.description());
    return false;
  }
  // The entries' texts point into doc, which ends with this function, so each is copied into a
  // string.
  std::vector<Danmaku> list;
  for (const DanmakuEntry& e : danmaku_entries(doc))
    list.push_back({e.time, std::string(e.text), e.mode, e.color});
  // Both _index_at and the loop in update_position need ascending times. The stable sort keeps
  // document order among equal times.
  std::stable_sort(list.begin(), list.end(),
                   [](const Danmaku& a, const Danmaku& b) { return a.time < b.time; });
  std::lock_guard lock(mutex_);
  danmaku_list_ = std::move(list);
  current_index_ = 0;
  return true;
}

bool DanmakuReader::should_filter_danmaku(std::string_view text) {
  // Blank, symbol-only, digit-only and Latin-only texts hold no ideograph
  // either, so one test covers every rule: speak only what has one.
  for (std::size_t pos = 0, len = 0; pos < text.size(); pos += len)
    if (is_cjk_ideograph(decode_code_point(text, pos, len))) return false;
  return true;
}

std::size_t DanmakuReader::_index_at(double position) const {
  // With times 1, 3, 3, 7, position 3 gives index 1 and position 8 gives 4, the list's size, which
  // update_position takes as the end.
  auto it = std::lower_bound(danmaku_list_.begin(), danmaku_list_.end(), position,
                             [](const Danmaku& d, double t) { return d.time < t; });
  return static_cast<std::size_t>(it - danmaku_list_.begin());
}

void DanmakuReader::start_reading(double current_time) {
  bool available = false;
  try {
    // An empty or throwing speech_available counts as no speech, and reading is not turned on.
    available = speech_available && speech_available();
  } catch (...) {
  }
  if (!available) return;
  std::lock_guard lock(mutex_);
  if (danmaku_list_.empty()) return;
  is_enabled_ = true;
  is_reading_ = true;
  _last_position = current_time;
  current_index_ = _index_at(current_time);
}

void DanmakuReader::stop_reading() {
  std::lock_guard lock(mutex_);
  is_enabled_ = false;
  is_reading_ = false;
}

void DanmakuReader::seek_to_time(double time_sec) {
  std::lock_guard lock(mutex_);
  // Moved along with the cursor: after a seek from 100 to 20, an update at 20.3 would otherwise
  // look like a jump back and skip a comment at 20.1.
  _last_position = time_sec;
  current_index_ = _index_at(time_sec);
}

void DanmakuReader::update_position(double current_time) {
  std::vector<std::string> due;
  {
    std::lock_guard lock(mutex_);
    if (!is_enabled_ || !is_reading_) return;
    // A jump back that no seek announced.
    if (current_time < _last_position - 0.5) current_index_ = _index_at(current_time);
    // With a last position of 10, an update at 9.8 leaves the cursor alone, so nothing is spoken
    // twice; one at 9.4 places it anew.
    _last_position = current_time;
    while (current_index_ < danmaku_list_.size() &&
           danmaku_list_[current_index_].time <= current_time) {
      const auto& d = danmaku_list_[current_index_];
      if (!should_filter_danmaku(d.text)) {
        const auto limit = static_cast<std::size_t>(max_text_length_);
        // With a limit of 10, a text of 10 code points stays whole and one of 11 becomes its first
        // 10 plus "...".
        due.push_back(count_code_points(d.text) > limit
                          ? std::string(first_code_points(d.text, limit)) + "..."
                          : d.text);
      }
      // Filtered comments are passed too, or the loop would never get beyond them.
      ++current_index_;
    }
  }
  // Outside the lock: speech must never hold up a seek from the GUI thread.
  for (const auto& text : due) _speak_danmaku(text);
}

// Exceptions end here, so one failed comment does not keep the rest of the batch from being
// spoken.
void DanmakuReader::_speak_danmaku(const std::string& text) {
  try {
    if (speak_text && speak_text(text)) {
      refusal_logged_ = false;
      return;
    }
    // Once for each time speech goes, not once for each danmaku.
    if (!refusal_logged_.exchange(true)) log_debug("弹幕朗读未被屏幕阅读器接受");
  } catch (const std::exception& e) {
    log_warning(std::string("朗读弹幕失败: ") + e.what());
  } catch (...) {
    log_warning("朗读弹幕失败");
  }
}

// An omitted value keeps its setting; one that is too small is raised, so a max_text_length of 3
// becomes 10.
void DanmakuReader::set_settings(std::optional<double> read_delay,
                                 std::optional<int> max_text_length,
                                 std::optional<double> read_interval) {
  std::lock_guard lock(mutex_);
  if (read_delay) read_delay_ = at_least(*read_delay, 0.0);
  if (max_text_length) max_text_length_ = std::max(*max_text_length, 10);
  if (read_interval) read_interval_ = at_least(*read_interval, 0.5);
}

std::vector<Danmaku> DanmakuReader::danmaku_list() const {
  std::lock_guard lock(mutex_);
  // Returned as a copy, because a reload may replace the list once the lock is gone.
  return danmaku_list_;
}
std::size_t DanmakuReader::current_index() const {
  std::lock_guard lock(mutex_);
  return current_index_;
}
bool DanmakuReader::is_enabled() const {
  std::lock_guard lock(mutex_);
  return is_enabled_;
}
bool DanmakuReader::is_reading() const {
  std::lock_guard lock(mutex_);
  return is_reading_;
}
int DanmakuReader::max_text_length() const {
  std::lock_guard lock(mutex_);
  return max_text_length_;
}
double DanmakuReader::read_delay() const {
  std::lock_guard lock(mutex_);
  return read_delay_;
}
double DanmakuReader::read_interval() const {
  std::lock_guard lock(mutex_);
  return read_interval_;
}

DanmakuReader& get_danmaku_reader(DanmakuFetcher client) {
  static std::once_flag once;
  static std::unique_ptr<DanmakuReader> instance;
  // Concurrent first calls wait for a single construction; a client passed later is dropped.
  std::call_once(once, [&] { instance = std::make_unique<DanmakuReader>(std::move(client)); });
  return *instance;
}

}  // namespace vorlent::playback
