/*
 * Shows one video as the single row of the main list. A parsed reference enters through open(): a
 * BV id or a numeric av id goes straight to _load_video_by_id, while a short link is first
 * resolved in the background by _handle_short_url, which then joins the same load. The load
 * prepares the list, fetches the video's information, has video_direct_row turn it into a row and
 * puts the focus there. The steps share the Shell, whose busy state has to be cleared on success
 * and on failure alike.
 */
#include "lists/ui/video_direct.h"


#include "ui/text.h"
#include "common/log.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "lists/text_rules.h"

namespace vorlent::lists {

using app::u8;
using service::Json;

namespace {

// Minutes are not carried into hours: 3725 seconds gives "62:05", and a negative length gives
// "0:00".
std::string minutes_seconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace

// The ids in the reply win over the ones asked for, which only fill in what the reply leaves out.
ListRow video_direct_row(const Json& info, const std::optional<std::string>& bvid,
                         std::optional<std::int64_t> aid) {
  ResultItem item = Json::object();
  item["title"] = decode_html_entities(service::text_at(info, "title"));
  std::string reply_bvid = service::text_at(info, "bvid");
  item["bvid"] = !reply_bvid.empty() ? reply_bvid : bvid.value_or("");
  std::int64_t reply_aid = service::int_at(info, "aid", 0);
  // The av id is kept as text; a reply of 0 counts as no id, and with none asked for either the
  // field is an empty string.
  item["aid"] = reply_aid != 0 ? std::to_string(reply_aid) : aid ? std::to_string(*aid) : "";
  item["owner"] = service::text_at(service::member(info, "owner"), "name");
  item["pic"] = service::text_at(info, "pic");
  item["duration"] = normalize_duration(service::member(info, "duration"));
  item["pubdate"] = service::int_at(info, "pubdate", 0);
  // After the title, the cells must keep the order of the columns set in _load_video_by_id: owner,
  // date, length.
  std::vector<std::string> cells{item["title"].get<std::string>(), item["owner"].get<std::string>(),
                                 local_time_text(item["pubdate"].get<std::int64_t>(), "%Y-%m-%d", ""),
                                 minutes_seconds(item["duration"].get<std::int64_t>())};
  return {std::move(item), std::move(cells)};
}

VideoDirect::VideoDirect(Shell& shell) : shell_(shell) {
  // One video, opened by its id or link.
  shell_.modes.add(app::modes::kVideoDirect, {.title = "视频"});
}

// A reference of another type is ignored without a message.
void VideoDirect::open(const VideoRef& ref) {
  if (ref.type == "bvid") {
    _load_video_by_id(ref.value, std::nullopt);
  } else if (ref.type == "aid") {
    if (auto aid = aid_number(ref.value)) {
      _load_video_by_id(std::nullopt, *aid);
    } else {
      // Digits past 64 bits (or all zeros) name no video.
      shell_.show_error(u8("获取视频信息失败: 无效的av号"), u8("错误"));
    }
  } else if (ref.type == "short_url") {
    _handle_short_url(ref.value);
  }
}

void VideoDirect::_load_video_by_id(const std::optional<std::string>& bvid,
                                    std::optional<std::int64_t> aid) {
  ListSource source;
  source.mode = "video_direct";
  source.push = PushRule::Never;
  source.columns = {{u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 100}};
  source.busy_text = u8("正在获取视频信息...");
  begin_list(shell_, source);

  Shell& s = shell_;
  PageLoad load;
  load.sets_loading = false;
  // The ids are captured by value because the fetch may run after this method has returned.
  load.fetch = [bvid, aid](service::BiliClient& client) {
    ListPage page;
    page.rows.push_back(video_direct_row(client.get_video_info(bvid, aid), bvid, aid));
    return page;
  };
  load.on_done = [&s](const ListPage&) {
    if (s.list && s.list->row_count() > 0) {
      s.list->select(0);
      s.list->focus_row(0);
      s.list->ensure_visible(0);
      s.list->set_focus();
    }
    s.set_busy(false);
    // `results` may be empty here, so front() is read only after the check.
    std::string title = s.results.empty() ? "" : service::text_at(s.results.front(), "title");
    s.set_status(u8("已加载视频: ") + u8(title));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("获取视频信息失败: ") + u8(e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

void VideoDirect::_handle_short_url(const std::string& url) {
  shell_.set_busy(true, u8("正在解析短链接..."));
  // The configuration is taken before the background work starts, so the worker never touches the
  // Shell; without a client it stays null.
  std::shared_ptr<const service::NetworkConfig> config;
  if (shell_.client) config = shell_.client->network_config();
  Shell* target = &shell_;
  ui::run_in_background(
      shell_.frame, [url, config] { return resolve_short_link(url, config); },
      [this, target](std::string final_url) {
        Shell& s = *target;
        auto ref = parse_video_url_or_id(final_url);
        if (ref && ref->type == "bvid") {
          // Busy is left on here on purpose of the next step: the load that starts now clears it
          // in its own on_done or on_error.
          _load_video_by_id(ref->value, std::nullopt);
          return;
        }
        if (ref && ref->type == "aid") {
          if (auto aid = aid_number(ref->value)) {
            _load_video_by_id(std::nullopt, *aid);
            return;
          }
        }
        // Reached when the final URL holds no usable id. A URL that is itself a short link also
        // ends here and is not resolved a second time.
        s.set_busy(false);
        if (s.dialogs)
          s.dialogs->message(s.frame, u8("无法从短链接解析视频ID\n最终URL: ") + u8(final_url),
                             u8("解析失败"), app::BoxKind::Warning);
      },
      [target](const ui::WorkError& e) {
        target->set_busy(false);
        target->show_error(u8("短链接解析失败: ") + u8(e.message), u8("错误"));
      },
      shell_.gate);
}

}  // namespace vorlent::lists
