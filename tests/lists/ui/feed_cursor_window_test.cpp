// The dynamics feed pages by its cursor alone, driven by keys in the real
// main window against the fake service.
#include "support/list_window.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

const char* kFeedAll = "/x/polymer/web-dynamic/v1/feed/all";

Json later_item(const std::string& id, const std::string& text) {
  return {{"id_str", id},
          {"modules",
           {{"module_author", {{"name", "作者" + id}, {"pub_ts", 1715946937}}},
            {"module_dynamic", {{"desc", {{"text", text}}}}}}}};
}

}  // namespace

TEST_F(ListWindow, DynamicsPageOnTheCursorUntilAnEmptyPage) {
  // The real first page, without its has_more: the cursor alone says more follows.
  Json first = sample_json("api.bilibili.com/x/polymer/web-dynamic/v1/feed/all.json");
  first["data"].erase("has_more");
  const std::string cursor = first["data"]["offset"];
  fake.on("GET", "api.bilibili.com", kFeedAll, [first, cursor](const LoggedRequest& r) {
    const std::string offset = r.param("offset");
    if (offset.empty()) return Reply::json(first);
    // A later page that says nothing follows still hands on its last id.
    if (offset == cursor)
      return Reply::envelope(0, {{"items", {later_item("501", "第二页")}}, {"has_more", false}, {"offset", ""}});
    return Reply::envelope(0, {{"items", Json::array()}, {"has_more", false}});
  });
  ASSERT_TRUE(open(false));
  shell().list->set_focus();
  key(GDK_KEY_d, kCtrl);
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(status(), "关注动态 3 条");
  EXPECT_EQ(shell().mode, "dynamics");
  EXPECT_EQ(shell().mode_data, (Json{{"offset", cursor}, {"has_more", false}}));

  down_on_last_row();
  ASSERT_TRUE(wait_rows(4));
  EXPECT_EQ(fake.requests_to(kFeedAll).at(1).param("offset"), cursor);
  EXPECT_EQ(cell(3, 0), "第二页");
  EXPECT_EQ(status(), "动态列表 4 条");
  EXPECT_EQ(shell().mode_data["offset"], "501");

  down_on_last_row();
  ASSERT_TRUE(pump_until([&] { return fake.count(kFeedAll) == 3 && !shell().loading; }));
  EXPECT_EQ(fake.requests_to(kFeedAll).at(2).param("offset"), "501");
  EXPECT_EQ(shell().results.size(), 4u);
  EXPECT_EQ(shell().mode_data["offset"], "");

  // The empty page ended the feed: no further request.
  down_on_last_row();
  pump(300);
  EXPECT_EQ(fake.count(kFeedAll), 3u);
}
