/*
 * Loads the recommended videos and the followed users' videos into the same four columns. Both
 * start through begin_feed, which empties the list but leaves the mode alone until the first page
 * sets it in on_page. The recommended load then hands over to the home feed: it switches to the
 * home mode and seeds HomeFeed's counters and last shown ids so that further batches follow on
 * from this one. The followed videos page themselves by an offset kept in mode_data, and an empty
 * offset ends them.
 */
#include "lists/ui/followed_feeds.h"

#include <ctime>

#include "lists/dynamic_rules.h"
#include "lists/text_rules.h"
#include "lists/ui/home_feed.h"
#include "ui/text.h"

namespace vorlent::lists {

using app::u8;
using service::Json;
using service::member;
using service::text_at;

namespace {

constexpr const char* kFollowedVideosTitle = "关注用户视频";
const char* kFollowedFailHint = "\n\n可能是:\n1. 账号未登录\n2. 关注用户没有发布视频\n3. API接口发生变化";

void size_columns_to_contents(Shell& shell) {
  if (shell.list)
    for (int c = 0; c < 3; ++c) shell.list->size_column_to_contents(c);
}

// Push the shown list first (with its selection) when `push`; the list is
// emptied and any running load ends, but the mode stays until a page comes.
void begin_feed(Shell& shell, bool push, const char* busy) {
  ListSource source;
  source.mode = shell.mode;
  source.push = push ? PushRule::Always : PushRule::Never;
  std::vector<app::ListColumn> cols = feed_columns();
  // The list source takes the title column apart from the rest, so the title must stay first in
  // feed_columns().
  source.title_column = cols[0];
  source.columns.assign(cols.begin() + 1, cols.end());
  source.busy_text = u8(busy);
  begin_list(shell, source, shell.mode_data);
}

}  // namespace

std::vector<app::ListColumn> feed_columns() {
  return {{u8("标题"), 400}, {u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 80}};
}

ListPage recommend_page(const Json& feed) {
  ListPage page;
  Json ids = Json::array();
  const Json& expose = member(feed, "expose_ids");
  if (expose.is_array())
    for (const Json& id : expose)
      if (std::int64_t v = service::as_int(id, 0); v != 0) ids.push_back(v);
  // The ids are stored before the items are looked at, so a reply without usable items still
  // passes them on. Ids 5, 0, 7 are kept as 5, 7.
  page.info["expose_ids"] = std::move(ids);
  const Json& items = member(feed, "items");
  if (!items.is_array()) return page;
  for (const Json& it : items) {
    if (!it.is_object()) continue;
    // Missing fields become empty texts or zeros, so an incomplete item still gives a row; only
    // entries that are not objects are passed over.
    ResultItem row = {{"title", text_at(it, "title")},
                      {"bvid", text_at(it, "bvid")},
                      {"url", text_at(it, "url")},
                      {"author", text_at(it, "author")},
                      {"av_id", service::int_at(it, "av_id", 0)},
                      {"pubdate", service::int_at(it, "pubdate", 0)},
                      {"duration", normalize_duration(member(it, "duration"))},
                      {"type", "video"}};
    std::vector<std::string> cells = feed_video_cells(row);
    page.rows.push_back({std::move(row), std::move(cells)});
  }
  return page;
}

// Builds rows from the entries that followed_video_row accepts. first_page and now are only handed
// on to it, and later pages pass false and 0.
ListPage followed_videos_page(const Json& data, bool first_page, std::int64_t now) {
  ListPage page;
  page.info["offset"] = text_at(data, "offset");
  const Json& items = member(data, "items");
  // Counts the raw entries, not the rows. If 12 entries give only 3 rows, or none at all, the
  // count is still 12 and paging goes on; a count of 0 is what ends the feed.
  page.info["items"] = items.is_array() ? items.size() : 0;
  if (!items.is_array()) return page;
  for (const Json& it : items)
    if (auto row = followed_video_row(it, first_page, now)) {
      std::vector<std::string> cells = feed_video_cells(*row);
      page.rows.push_back({std::move(*row), std::move(cells)});
    }
  return page;
}

FollowedFeeds::FollowedFeeds(Shell& shell, HomeFeed& home) : shell_(shell), home_(home) {
  shell_.modes.add(app::modes::kFollowingsVideos,
                   {.title = kFollowedVideosTitle,
                    .load_more = [this] { _load_followings_videos_more(); },
                    .refresh = [this] { _load_followings_videos(); }});
}

void FollowedFeeds::_load_recommend_videos() {
  begin_feed(shell_, true, "正在加载推荐视频...");
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [](service::BiliClient& client) { return recommend_page(client.home_feed(1, 1)); };
  load.on_page = [this, &s](ListPage& page) {
    // From here on the list belongs to the home mode, so its load-more and refresh are no longer
    // this class's.
    s.mode = app::modes::kHome;
    s.mode_data = Json::object();
    home_.home_fresh_idx = 1;
    home_.home_brush = 1;
    // Cleared first, so the ids of an earlier home visit do not mix with this batch.
    home_.home_last_ids.clear();
    for (const Json& id : page.info["expose_ids"]) home_.home_last_ids.push_back(service::as_int(id, 0));
    // Later home batches line up with these four columns.
    home_.home_has_pubdate = true;
  };
  load.on_done = [&s](const ListPage&) {
    s.set_busy(false, u8("推荐视频"));
    size_columns_to_contents(s);
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("加载推荐视频失败: " + e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

void FollowedFeeds::_load_followings_videos() {
  // The shown list is pushed only when coming from another mode; a refresh within this mode adds
  // no history entry.
  begin_feed(shell_, shell_.mode != app::modes::kFollowingsVideos, "正在加载关注用户视频...");
  // Taken once before the request, so the rows of one page are judged against the same moment.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [now](service::BiliClient& client) {
    return followed_videos_page(client.get_dynamic_all("all", ""), true, now);
  };
  load.on_page = [&s](ListPage& page) {
    std::string offset = text_at(page.info, "offset");
    s.mode = app::modes::kFollowingsVideos;
    // has_more is derived from the cursor alone: it is true for a filled offset and false for an
    // empty one.
    s.mode_data = {{"offset", offset}, {"has_more", !offset.empty()}};
  };
  load.on_done = [&s](const ListPage&) {
    s.set_busy(false, u8(kFollowedVideosTitle));
    size_columns_to_contents(s);
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("加载关注用户视频失败: " + e.message + kFollowedFailHint), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

void FollowedFeeds::_load_followings_videos_more() {
  // Checked before the end of the feed, so a call during a load does not overwrite its busy text.
  if (shell_.loading) return;
  const Json& has_more = member(shell_.mode_data, "has_more");
  const std::string offset = text_at(shell_.mode_data, "offset");
  // Only an explicit false or an empty offset stops the paging; a missing has_more does not, as
  // long as there is an offset.
  if ((has_more.is_boolean() && !has_more.get<bool>()) || offset.empty()) {
    shell_.set_status(u8("已加载全部关注用户视频"));
    return;
  }
  shell_.set_busy(true, u8("加载更多关注用户视频..."));
  Shell& s = shell_;
  PageLoad load;
  load.select_first = false;
  load.fetch = [offset](service::BiliClient& client) {
    return followed_videos_page(client.get_dynamic_all("all", offset), false, 0);
  };
  load.on_page = [&s](ListPage& page) {
    // A page without entries clears the cursor even if the reply carried a new one, so the next
    // call reports the end instead of asking again.
    if (service::int_at(page.info, "items", 0) == 0) {
      s.mode_data["offset"] = "";
      s.mode_data["has_more"] = false;
      return;
    }
    std::string next = text_at(page.info, "offset");
    s.mode_data["offset"] = next;
    s.mode_data["has_more"] = !next.empty();
  };
  load.on_done = [&s](const ListPage& page) {
    s.set_busy(false);
    // Uses the same raw count as on_page, so a page whose entries were all left out is not
    // reported as the end.
    if (service::int_at(page.info, "items", 0) == 0)
      s.set_status(u8("没有更多关注用户视频了"));
    else
      s.set_status(u8(std::string(kFollowedVideosTitle) + " - 共" + std::to_string(s.results.size()) + "条"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.set_status(u8("加载更多关注用户视频失败: " + e.message));
  };
  load_page(shell_, std::move(load));
}

}  // namespace vorlent::lists
