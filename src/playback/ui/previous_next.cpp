// The previous and next row of the main list while the audio player is in use.
#include "playback/ui/playback_feature.h"

#include <wx/thread.h>

#include <algorithm>

#include "common/log.h"
#include "service/bili_api.h"
#include "ui/background.h"

namespace vorlent::app {

using service::given_bvid;
using service::given_id;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

// ---- previous and next ---------------------------------------------------------

void PlaybackFeature::play_previous_item() {
  // The step reads and changes the list control, so a call from another thread is posted through
  // the gate and returns before the step is made.
  if (!wxThread::IsMain()) {
    shell_.gate->post([this] { step_item(-1); });
    return;
  }
  step_item(-1);
}

void PlaybackFeature::play_next_item() {
  if (!wxThread::IsMain()) {
    shell_.gate->post([this] { step_item(+1); });
    return;
  }
  step_item(+1);
}

void PlaybackFeature::step_item(int delta) {
  try {
    if (shell_.player_mode != "audio" || !shell_.list) return;
    const int selected = shell_.list->selected_index();
    if (selected < 0) return;
    const int target = selected + delta;
    // The control and the results may differ in length, so the shorter one sets the bound. With 20
    // rows and 18 results, a step from 17 to 18 ends here; there is no wrapping round at either
    // end.
    const int rows = std::min(shell_.list->row_count(), static_cast<int>(shell_.results.size()));
    if (target < 0 || target >= rows) return;
    shell_.list->unselect_all();
    shell_.list->select(target);
    shell_.list->focus_row(target);
    shell_.list->ensure_visible(target);
    shell_.list->set_focus();
    const ResultItem& row = shell_.results[static_cast<size_t>(target)];
    const std::string type = text_at(row, "type");
    // A row without a type counts as a video. A row of another type, or one with neither id, is
    // still selected and focused, but nothing is played for it.
    const bool video = type.empty() || type == "video";
    if (video && (!text_at(row, "bvid").empty() || int_at(row, "av_id", 0) != 0))
      _play_item_by_index(target);
  } catch (const std::exception& e) {
    log_debug(std::string("previous/next: ") + e.what());
  }
}

void PlaybackFeature::_play_item_by_index(int index) {
  if (index < 0 || index >= static_cast<int>(shell_.results.size())) return;
  const ResultItem& row = shell_.results[static_cast<size_t>(index)];
  const std::string bvid = text_at(row, "bvid");
  const std::int64_t av_id = int_at(row, "av_id", 0);
  std::string title = text_at(row, "title");
  if (title.empty()) title = "未知标题";
  if (bvid.empty() && av_id == 0) return;
  // The ids and title are captured as copies, because the row may be gone by the time a looked-up
  // cid arrives.
  _get_video_cid(index, [this, bvid, av_id, title](std::int64_t cid) {
    _play_video_single_audio_only(bvid, av_id, title, cid);
  });
}

// Hands the row's cid to `then`, either before returning or later from the background work's
// callbacks. 0 means it is unknown, and a bad index returns without calling `then` at all.
void PlaybackFeature::_get_video_cid(int index, std::function<void(std::int64_t cid)> then) {
  if (index < 0 || index >= static_cast<int>(shell_.results.size())) return;
  const ResultItem& row = shell_.results[static_cast<size_t>(index)];
  std::int64_t cid = int_at(row, "cid", 0);
  if (cid != 0) {
    then(cid);
    return;
  }
  const std::string bvid = text_at(row, "bvid");
  const std::int64_t av_id = int_at(row, "av_id", 0);
  if ((bvid.empty() && av_id == 0) || !shell_.client) {
    then(0);
    return;
  }
  auto client = shell_.client;
  // Noted before the work starts: if the list changes meanwhile, the same index may name a
  // different row.
  const std::uint64_t generation = shell_.list_generation;
  ui::run_in_background(
      shell_.frame,
      [client, bvid, av_id] {
        Json info = client->get_video_info(given_bvid(bvid), given_id(av_id));
        std::int64_t found = int_at(info, "cid", 0);
        const Json& pages = member(info, "pages");
        // The top-level cid wins; if it is 0 or absent, the first page's is taken, so pages with
        // cids 11 and 12 give 11.
        if (found == 0 && pages.is_array() && !pages.empty()) found = int_at(pages[0], "cid", 0);
        return found;
      },
      [this, index, generation, then](std::int64_t found) {
        // Kept on the row only while the same list is shown.
        if (found != 0 && generation == shell_.list_generation &&
            index < static_cast<int>(shell_.results.size()) && shell_.results[index].is_object())
          shell_.results[static_cast<size_t>(index)]["cid"] = found;
        then(found);
      },
      [then](const ui::WorkError& e) {
        log_debug("part id unavailable: " + e.message);
        // A failed lookup still goes on with 0, so _play_item_by_index starts the audio even then.
        then(0);
      },
      shell_.gate);
}

}  // namespace vorlent::app
