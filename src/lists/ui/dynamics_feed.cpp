/*
 * Shows the dynamics feed page by page with a cursor that the service hands out. The first load
 * rebuilds the list and stores the reply's offset in mode_data; a later load sends that offset
 * back and replaces it with the next one. Refresh and restore go through the same first load, so a
 * restored view does not resume at the cursor held in its NavState. Callbacks hold the shell by
 * reference, so it must outlive a running load.
 */
#include "lists/ui/dynamics_feed.h"

#include "lists/ui/library_common.h"

#include "app/shell/ports/detail_dialogs_port.h"

namespace vorlent::lists {

using app::u8;
using service::Json;

namespace {
constexpr const char* kDynamicsTitle = "关注动态";
}  // namespace

void DynamicsFeed::register_modes(app::ModeRegistry& modes) {
  app::ModeEntry feed;
  feed.title = kDynamicsTitle;
  feed.load_more = [this] { _load_dynamics_more2(); };
  feed.refresh = [this] { on_view_dynamics(); };
  feed.restore = [this](const app::NavState&) { on_view_dynamics(); };
  modes.add(app::modes::kDynamics, std::move(feed));
}

void DynamicsFeed::_show_dynamics_list(const std::string& offset) {
  ListSource src;
  src.mode = app::modes::kDynamics;
  src.push = PushRule::Never;
  src.columns = {{u8("UP主"), 120}, {u8("时间"), 120}};
  src.busy_text = u8("正在加载动态...");
  if (!begin_list(shell_, src, {{"offset", offset}})) return;
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [offset](service::BiliClient& c) {
    Json reply = c.get_dynamic_all("all", offset, 1);
    ListPage page = to_page(dynamic_first_page(reply));
    page.info["offset"] = service::text_at(reply, "offset");
    const Json& has_more = service::member(reply, "has_more");
    // get<bool>() runs only after the type check, so a missing or numeric has_more becomes false
    // instead of failing in the conversion.
    page.info["has_more"] = has_more.is_boolean() && has_more.get<bool>();
    return page;
  };
  load.on_page = [&s](ListPage& p) { s.mode_data = {{"offset", p.info["offset"]}, {"has_more", p.info["has_more"]}}; };
  // The first page reports the received count that to_page left in info, 0 when absent; later
  // pages report the size of the whole list.
  load.on_done = [&s](const ListPage& p) {
    s.set_busy(false,
               u8(std::string(kDynamicsTitle) + " " + std::to_string(service::int_at(p.info, "received", 0)) + " 条"));
  };
  load.on_error = [&s](const LoadError& e) { show_list_failure(s, "加载动态列表失败: ", e.message, false); };
  load_page(shell_, std::move(load));
}

void DynamicsFeed::_load_dynamics_more2() {
  if (!can_load_more(shell_)) return;
  const std::string offset = service::text_at(shell_.mode_data, "offset");
  // The cursor alone marks the end of the feed.
  if (offset.empty()) return;
  Shell& s = shell_;
  PageLoad load;
  load.select_first = false;
  load.fetch = [offset](service::BiliClient& c) {
    DynamicPage later = dynamic_later_page(c.get_dynamic_all("all", offset, 1));
    ListPage page;
    page.rows = to_list_rows(std::move(later.rows));
    // With "A" stored, the request asks for "A" and stores the reply's "B" for the next call; an
    // empty next offset makes the next call return early.
    page.info["offset"] = later.next_offset;
    return page;
  };
  load.on_page = [&s](ListPage& p) { s.mode_data["offset"] = p.info["offset"]; };
  load.on_done = [&s](const ListPage&) {
    s.set_busy(false, u8("动态列表 " + std::to_string(s.results.size()) + " 条"));
  };
  // Load-more failures are silent.
  load.on_error = [](const LoadError&) {};
  load_page(shell_, std::move(load));
}

void DynamicsFeed::_show_opus_detail(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  // Rows without a filled opus_info object are ignored silently, so this can be called on a row of
  // another kind.
  const Json& opus = service::member(*row, "opus_info");
  if (!opus.is_object() || opus.empty()) return;
  auto* viewer = shell_.ports.find<app::DetailDialogsPort>();
  if (!viewer) {
    app::not_implemented("OpusDetailDialog");
    return;
  }
  std::string author = service::text_at(*row, "author");
  if (author.empty()) author = "未知用户";
  const Json& pics = service::member(opus, "pics");
  // The dialog gets an array of pictures even when the row has none or holds another type there.
  viewer->show_opus_detail(shell_.frame, author, service::text_at(opus, "text"), pics.is_array() ? pics : Json::array());
}

}  // namespace vorlent::lists
