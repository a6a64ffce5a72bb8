// Rows, texts and room decisions of the live lists, from records shaped like
// the service's (the followed-list sample and the live search item).
#include "live/live_lists.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_service.h"

namespace vorlent::live {
namespace {

using testing::sample_json;

// Feeds JSON records to the live list functions and compares what comes out. A record passes
// through room_row, or an array through room_rows, into rows with one set of keys whatever the
// source, and room_cells turns such a row into display text. RoomSource decides which fields are
// read and whether a title is cleaned. Further tests cover area trees flattened into rows, the
// choice of a stream address, the live check, room ids, request headers and status lines. Tests
// share no state and can run in any order.
TEST(LiveRooms, RowsFollowTheirListsRules) {
  struct Case {
    const char* name;
    Json record;
    RoomSource source;
    Json expect;  // the keys checked
  };
  // Two records appear under both sources or with a close twin, so a rule applied to the wrong
  // source fails. With online 0 and watched_show.num 850, Lists gives 850 and Search keeps 0. The
  // markup case ends with an unpaired closing em tag: it is removed too, while the b tags stay,
  // leaving "MC <b>服</b>".
  const Case cases[] = {
      {"roomid wins over room_id", {{"roomid", 5}, {"room_id", 6}}, RoomSource::Lists, {{"room_id", 5}}},
      {"room_id when roomid is 0", {{"roomid", 0}, {"room_id", 6}}, RoomSource::Lists, {{"room_id", 6}}},
      {"search reads roomid only", {{"room_id", 6}}, RoomSource::Search, {{"room_id", 0}}},
      {"watched_show fills a zero online", {{"online", 0}, {"watched_show", {{"num", 850}}}}, RoomSource::Lists,
       {{"online", 850}}},
      {"search keeps a zero online", {{"online", 0}, {"watched_show", {{"num", 850}}}}, RoomSource::Search,
       {{"online", 0}}},
      {"defaults", Json::object(), RoomSource::Lists,
       {{"title", "未知直播间"}, {"uname", "未知主播"}, {"area_name", ""}, {"uid", 0}, {"item_type", "live_room"}}},
      {"search area is cate_name", {{"cate_name", "我的世界"}, {"area_name", "x"}}, RoomSource::Search,
       {{"area_name", "我的世界"}}},
      {"keyword tags go, other markup stays", {{"title", "<em class=\"keyword\">MC</em> <b>服</b></em>"}},
       RoomSource::Search, {{"title", "MC <b>服</b>"}}},
      {"list titles keep their tags", {{"title", "<em class=\"keyword\">MC</em>"}}, RoomSource::Lists,
       {{"title", "<em class=\"keyword\">MC</em>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json row = room_row(c.record, c.source);
    EXPECT_FALSE(row.contains("type"));
    // Only the listed keys are compared, so a row may hold more. A key missing from the row reads
    // as null here and so fails against the expected value.
    for (const auto& [k, v] : c.expect.items()) EXPECT_EQ(row[k], v) << k;
  }
}

TEST(LiveRooms, SamplesGiveFullRows) {
  Json followed = sample_json("api.live.bilibili.com/xlive/web-ucenter/v1/xfetter/GetWebList.json");
  auto rows = room_rows(followed["data"]["list"], RoomSource::Lists);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["room_id"], 21496316);
  // Cells come in the order title, streamer, online count, area, and the count is already grouped:
  // 2308 becomes "2,308".
  EXPECT_EQ(room_cells(rows[0]), (std::vector<std::string>{"虚拟区优质跨年直播展演", "虚拟区官方频道", "2,308", "生活娱乐"}));

  Json found = sample_json("api.bilibili.com/x/web-interface/wbi/search/type.live_room.item.json");
  auto hit = room_row(found, RoomSource::Search);
  EXPECT_EQ(hit["title"], "MC 1.16 极限服");
  EXPECT_EQ(hit["room_id"], 10313);
  EXPECT_EQ(room_cells(hit)[2], "34,702");
  // Records that are not objects are skipped; a non-array gives nothing.
  EXPECT_EQ(room_rows(Json::array({1, "x", found}), RoomSource::Search).size(), 1u);
  EXPECT_TRUE(room_rows(Json::object(), RoomSource::Lists).empty());
}

TEST(LiveRooms, NumbersAreGroupedByThousands) {
  // The sign takes no place in a group, so -1234 gives "-1,234". The smallest 64-bit value has no
  // positive counterpart in that type, so an implementation that simply negates its argument would
  // overflow on it.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {850, "850"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(grouped_number(n), text) << n;
}

TEST(LiveAreas, ParentsAreFollowedByTheirSubAreas) {
  // Three entries become four rows: the first parent, its two sub-areas, then the parent whose
  // list is a string and so has no children. The bare string entry gives no row. The sub-area with
  // id 0 and no name still gets one.
  Json data = {{"data",
                {{{"id", 9}, {"name", "虚拟主播"}, {"list", {{{"id", 371}, {"name", "虚拟日常"}}, {{"id", 0}}}}},
                 {{"list", "not a list"}},
                 "not an area"}}};
  auto rows = area_rows(data);
  ASSERT_EQ(rows.size(), 4u);
  // Compares the whole object, so an additional key in a parent row fails as well.
  EXPECT_EQ(rows[0], (Json{{"type", "parent_area"}, {"name", "虚拟主播"}, {"parent_area_id", 9}, {"area_id", 0},
                           {"has_children", true}}));
  // Two leading spaces in the name mark a sub-area, and the row also carries its parent's id, 9.
  EXPECT_EQ(rows[1]["name"], "  虚拟日常");
  EXPECT_EQ(rows[1]["parent_area_id"], 9);
  EXPECT_EQ(rows[1]["area_id"], 371);
  EXPECT_EQ(rows[2]["name"], "  未知子分区");
  EXPECT_EQ(rows[3]["name"], "未知分区");
  EXPECT_EQ(rows[3]["parent_area_id"], 0);
  EXPECT_TRUE(area_rows(Json::object()).empty());
}

TEST(LiveRoomOpening, StreamsAndIds) {
  using F = StreamChoice::Failure;
  // An entry without a url is EmptyUrl, while a file address counts as NoEntries, just like a
  // missing or empty durl.
  const std::pair<Json, F> streams[] = {
      {Json::object(), F::NoEntries},
      {{{"durl", Json::array()}}, F::NoEntries},
      {{{"durl", {Json::object()}}}, F::EmptyUrl},
      {{{"durl", {{{"url", "file:///etc/passwd"}}}}}, F::NoEntries},
      {{{"durl", {{{"url", "https://cdn.example/live.flv"}}, {{"url", "https://other"}}}}}, F::None},
  };
  for (const auto& [data, failure] : streams) {
    auto c = choose_live_stream(data);
    EXPECT_EQ(c.failure, failure) << data.dump();
    // The address is filled in exactly when there is no failure.
    EXPECT_EQ(c.url.empty(), failure != F::None);
  }
  Json info = sample_json("api.live.bilibili.com/room/v1/Room/get_info.json")["data"];
  EXPECT_FALSE(room_is_live(info));  // 2: a rotation of recordings
  EXPECT_TRUE(room_is_live({{"live_status", 1}}));
  // The record's own id, 5440, wins over the requested 36, which is kept only when the record has
  // none.
  EXPECT_EQ(resolved_room_id(info, 36), 5440);
  EXPECT_EQ(resolved_room_id(Json::object(), 36), 36);
  EXPECT_FALSE(room_is_live({{"live_status", 2}}));
  // The status must be the number 1; the string "1" does not count as live.
  EXPECT_FALSE(room_is_live({{"live_status", "1"}}));
  EXPECT_EQ(live_display_title("主播", "标题"), "主播: 标题");
  EXPECT_EQ(live_display_title("", "标题"), "标题");
  auto headers = live_stream_headers(36);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].first, "Referer");
  // Checks only the ending. A value shorter than three characters would wrap the offset and make
  // substr throw.
  EXPECT_EQ(headers[0].second.substr(headers[0].second.size() - 3), "/36");
}

TEST(LiveTexts, StatusLines) {
  EXPECT_EQ(search_status("MC", 3), "搜索直播间 \"MC\" - 共 3 个结果");
  EXPECT_EQ(room_list_status("推荐直播", 30), "推荐直播 - 共 30 个直播间");
  EXPECT_EQ(area_list_status(4), "直播分区 - 共4项，按回车选择，按Backspace返回");
  // Without a stored area name the line falls back to "直播".
  EXPECT_EQ(restored_room_list_status(Json::object(), 2), "直播 - 2个直播间");
  EXPECT_EQ(restored_room_list_status({{"live_area_name", "虚拟日常"}}, 2), "虚拟日常 - 2个直播间");
}

}  // namespace
}  // namespace vorlent::live
