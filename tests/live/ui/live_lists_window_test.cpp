// The live menu, areas, room lists, search and opening a room, driven by keys
// in the real main window against the fake service.
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "live/ui/live_feature.h"
#include "player_recording.h"
#include "service/network_config.h"
#include "support/list_window.h"

namespace vorlent::testing {
namespace {

// The paths register replies with the fake service, and most of them also look up the requests
// that reached it.
const char* kLive = "api.live.bilibili.com";
const char* kAreas = "/xlive/web-interface/v1/index/getWebAreaList";
const char* kAreaRooms = "/xlive/app-interface/v2/second/getList";
const char* kFollowed = "/xlive/web-ucenter/v1/xfetter/GetWebList";
const char* kSearch = "/x/web-interface/wbi/search/type";
const char* kRoomInfo = "/room/v1/Room/get_info";
const char* kPlayUrl = "/room/v1/Room/playUrl";

// A null `watched` leaves watched_show out altogether, so rows can be built with and without it.
// The uid follows from the id: room 101 gets 1010.
Json room(std::int64_t id, const std::string& title, std::int64_t online = 0, Json watched = nullptr) {
  Json r = {{"roomid", id}, {"title", title}, {"uname", "主播" + std::to_string(id)}, {"online", online},
            {"area_name", "聊天"}, {"uid", id * 10}};
  if (!watched.is_null()) r["watched_show"] = {{"num", watched}};
  return r;
}

// An empty list is still a success, with code 0: it is how the fake service says that there are no
// further rooms.
Json rooms_reply(const std::vector<Json>& list) { return {{"code", 0}, {"data", {{"list", list}}}}; }

// A main window with a recorded player, in front of a fake service that already answers areas,
// area rooms, followed rooms and search. A test may register another reply for the same path, as
// long as it does so before the window asks.
struct LiveWindow : ListWindow, PlayerRecording {
  void SetUp() override {
    ListWindow::SetUp();
    // Two top areas, the first with two areas below it and the second with none. Flattened to
    // parent, child, child, parent they make the four rows the tests wait for.
    fake.on("GET", kLive, kAreas,
            Reply::envelope(0, {{"data",
                                 {{{"id", 9},
                                   {"name", "虚拟主播"},
                                   {"list", {{{"id", 371}, {"name", "虚拟日常"}}, {{"id", 372}, {"name", "虚拟歌姬"}}}}},
                                  {{"id", 1}, {"name", "娱乐"}, {"list", Json::array()}}}}}));
    // Room 101 has nobody in `online` but 850 in watched_show, so its popularity cell must come
    // from the latter, while 102 is shown from `online`. Each page after the first is empty, which
    // ends the paging.
    fake.on("GET", kLive, kAreaRooms, [](const LoggedRequest& r) {
      if (r.param("pn") != "1") return Reply::json(rooms_reply({}));
      return Reply::json(
          rooms_reply({room(101, "只有观看数", 0, 850), room(102, "人气房", 12345), room(103, "第三间", 7)}));
    });
    fake.on("GET", kLive, kFollowed, Reply::json(rooms_reply({room(201, "关注一"), room(202, "关注二")})));
    // Page 1 has three rooms, page 2 has one with few fields, and from page 3 on the result is an
    // empty array. The titles carry em tags for the window to strip.
    fake.on("GET", "api.bilibili.com", kSearch, [](const LoggedRequest& r) {
      Json result = Json::array();
      int page = std::stoi(r.param("page"));
      if (page == 1)
        for (int i = 1; i <= 3; ++i)
          result.push_back({{"roomid", 300 + i}, {"title", "<em class=\"keyword\">MC</em> 服" + std::to_string(i)},
                            {"uname", "u"}, {"online", 5}, {"cate_name", "我的世界"}});
      else if (page == 2)
        result.push_back({{"roomid", 399}, {"title", "第二页<em class=\"keyword\">MC</em>"}});
      return Reply::envelope(0, {{"page", page}, {"result", result}});
    });
  }

  // The player recording starts without a media state; a test that wants the built-in window calls
  // record_player() again with one.
  void open_window() {
    ASSERT_TRUE(open(false));
    shell().player_mode = "builtin";
    // Without a media seam the window does not open.
    record_player(nullptr);
  }
  void record_player(std::shared_ptr<test::FakePlayerState> media) { record(*frame, media); }
  // The cursor has to be moved first, because Return acts on the selected row.
  void enter_row(int row) {
    put_cursor(row);
    key(GDK_KEY_Return);
  }
  // Reads the rows from the list control itself, so indentation and order are compared as shown.
  std::vector<std::string> first_cells() {
    std::vector<std::string> out;
    for (int r = 0; r < shell().list->row_count(); ++r) out.push_back(cell(r, 0));
    return out;
  }
  // Choice 2 is the one whose request carries search_type live_room. ChangeValue sets the text
  // without sending a text event, and the field needs the focus because the search is started by a
  // Return key rather than a call. The pump lets pending events run before that key.
  void search_live(const std::string& keyword) {
    shell().search_type_choice->SetSelection(2);
    shell().search_ctrl->SetFocus();
    shell().search_ctrl->ChangeValue(u8(keyword));
    pump(30);
    key(GDK_KEY_Return);
  }
};

// Goes down from the home list through menu and areas to the rooms, then back up one Backspace at
// a time. Row 2 is entered both in the menu and in the area list, so each of those steps back must
// find the cursor on 2 again, not on the default 0.
TEST_F(LiveWindow, MenuAreasAndAnAreasRoomsThenBackspaceToTheArea) {
  open_window();
  auto& s = shell();
  // Gives the last Backspace a list to return to.
  show_rows("home", {{{"title", "首页"}}});
  key('l', kCtrl);
  EXPECT_EQ(s.mode, "live_menu");
  EXPECT_EQ(column_titles(), std::vector<std::string>{"菜单"});
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"推荐直播", "关注的直播", "直播分区"}));
  EXPECT_EQ(status(), "直播菜单 - 按回车选择，按Backspace返回");
  EXPECT_EQ(s.list->selected_index(), 0);

  enter_row(2);
  ASSERT_TRUE(wait_rows(4));
  EXPECT_EQ(column_titles(), std::vector<std::string>{"分区"});
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"虚拟主播", "  虚拟日常", "  虚拟歌姬", "娱乐"}));
  EXPECT_EQ(status(), "直播分区 - 共4项，按回车选择，按Backspace返回");

  // Row 2 is the second child of the first area, so the request must name 9 as the parent and 372
  // as the area. The blanks that indent the cell must not get into live_area_name.
  enter_row(2);
  ASSERT_TRUE(pump_until([&] { return s.mode == "live"; }, 5000));
  auto asked = fake.requests_to(kAreaRooms);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("parent_area_id"), "9");
  EXPECT_EQ(asked[0].param("area_id"), "372");
  EXPECT_EQ(asked[0].param("ps"), "30");
  EXPECT_EQ(s.mode_data["live_area_name"], "虚拟歌姬");
  EXPECT_EQ(s.mode_data["level"], "area_list");  // kept from the list it was asked from
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"直播间标题", "主播", "人气", "分区"}));
  EXPECT_EQ(cell(0, 2), "850");
  EXPECT_EQ(cell(1, 2), "12,345");
  EXPECT_EQ(status(), "虚拟歌姬 - 共 3 个直播间");

  // The last row asks the next page; an empty one says all are loaded.
  down_on_last_row();
  // The request count is reached as soon as the fake service is asked, before the window has dealt
  // with the empty page. Waiting for `loading` to clear as well, and then pumping, keeps the
  // status from being read too early.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kAreaRooms).size() == 2 && !s.loading; }, 5000));
  pump(100);
  EXPECT_EQ(fake.requests_to(kAreaRooms)[1].param("pn"), "2");
  EXPECT_EQ(s.results.size(), 3u);
  EXPECT_EQ(status(), "虚拟歌姬 - 已加载全部 3 个直播间");

  key(GDK_KEY_BackSpace);
  // The mode is live_menu for the area list and for the menu above it; the rows tell the two
  // apart, four here and three after the next Backspace.
  EXPECT_EQ(s.mode, "live_menu");
  EXPECT_EQ(first_cells().size(), 4u);
  EXPECT_EQ(s.list->selected_index(), 2);
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"推荐直播", "关注的直播", "直播分区"}));
  EXPECT_EQ(s.list->selected_index(), 2);
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "home");
}

// The recommended list asks the same path as an area does, with 0 for both ids. The followed list
// comes from a path of its own and has a single page.
TEST_F(LiveWindow, RecommendedIsTheWholeServiceAndFollowedLoadsNoFurther) {
  open_window();
  auto& s = shell();
  key('l', kCtrl);
  enter_row(0);
  ASSERT_TRUE(pump_until([&] { return s.mode == "live"; }, 5000));
  auto asked = fake.requests_to(kAreaRooms);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("parent_area_id"), "0");
  EXPECT_EQ(asked[0].param("area_id"), "0");
  EXPECT_EQ(status(), "推荐直播 - 共 3 个直播间");
  // This step back also takes the mode away from "live". Without it the next wait would be met at
  // once by the list already on screen.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.list->selected_index(), 0);

  enter_row(1);
  ASSERT_TRUE(pump_until([&] { return s.mode == "live"; }, 5000));
  EXPECT_EQ(status(), "关注的直播 - 共 2 个直播间");
  EXPECT_EQ(s.mode_data["is_followed"], true);
  down_on_last_row();
  // No request is expected, so there is no event to wait for: the test allows some time and then
  // checks that the count is still 1.
  pump(300);
  EXPECT_EQ(fake.requests_to(kFollowed).size(), 1u);
  EXPECT_FALSE(s.loading);
}

TEST_F(LiveWindow, SearchStripsTagsPagesOnAndBackspaceWalksBack) {
  open_window();
  auto& s = shell();
  // Two rows with the cursor on the second: when the search is left again, index 1 shows that the
  // cursor was restored, since a freshly filled list could just as well stand on 0.
  show_rows("home", {{{"title", "首页一"}}, {{"title", "首页二"}}});
  put_cursor(1);
  search_live("MC");
  ASSERT_TRUE(pump_until([&] { return s.mode == "live"; }, 5000));
  ASSERT_EQ(fake.requests_to(kSearch).size(), 1u);
  EXPECT_EQ(fake.requests_to(kSearch)[0].param("search_type"), "live_room");
  EXPECT_EQ(fake.requests_to(kSearch)[0].param("page_size"), "30");
  EXPECT_EQ(cell(0, 0), "MC 服1");
  // The tags must be gone from the stored row too, not just from the cell, because later steps
  // read the title from the row.
  EXPECT_EQ(s.results[0]["title"], "MC 服1");
  EXPECT_EQ(cell(0, 3), "我的世界");
  EXPECT_EQ(status(), "搜索直播间 \"MC\" - 共 3 个结果");

  down_on_last_row();
  // Three rows from page 1 and one from page 2: the new page is added to the list and does not
  // replace it.
  ASSERT_TRUE(wait_rows(4));
  EXPECT_EQ(cell(3, 0), "第二页MC");
  EXPECT_EQ(s.mode_data["live_search_page"], 2);
  EXPECT_EQ(status(), "搜索: MC - 共 4 个直播间 (第2页)");
  down_on_last_row();
  // The third request is for page 3, which comes back empty. The page number therefore stays at 2
  // and the row count at 4.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kSearch).size() == 3 && !s.loading; }, 5000));
  pump(100);
  EXPECT_EQ(status(), "搜索: MC - 已加载全部 4 个直播间");
  EXPECT_EQ(s.mode_data["live_search_page"], 2);  // the same page is asked again next time

  // The empty search list was pushed too, then the list before it.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "search");
  EXPECT_EQ(s.list->row_count(), 0);
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(s.mode, "home");
  EXPECT_EQ(s.list->selected_index(), 1);
}

TEST_F(LiveWindow, AnAreaListThatFailsSaysSoInTheStatus) {
  // Takes the place of the good reply from SetUp. The failure is in the envelope's code, so the
  // request itself is answered.
  fake.on("GET", kLive, kAreas, Reply::envelope(-500, nullptr, "服务繁忙"));
  open_window();
  key('l', kCtrl);
  enter_row(2);
  // rfind from position 0 matches at the very start only, and what follows the prefix is left
  // open. The status is printed when the wait runs out.
  ASSERT_TRUE(pump_until([&] { return status().rfind("加载分区失败: ", 0) == 0; }, 5000)) << status();
  EXPECT_EQ(shell().mode, "live_menu");
  // The menu's three rows are already gone by then: the area list was opened empty, before its
  // reply came.
  EXPECT_EQ(shell().list->row_count(), 0);
  EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(LiveWindow, OpeningRooms) {
  // Each case stops the opening at one step, and in none of them may a player open.
  struct Case {
    const char* name;
    Json row;
    Reply info;
    Reply play;
    const char* box;     // the box shown, "" for none
    const char* status;  // the status after it
  };
  const Json row = {{"item_type", "live_room"}, {"room_id", 36}, {"title", "标题"}, {"uname", "主播"}};
  Json live_info = {{"live_status", 1}, {"room_id", 5440}};
  // In the first case the expected status is the text the loop itself sets beforehand, so a row
  // without an id must leave the status alone. With an empty url the progress text of the fetch
  // stays. In the last case the box joins two prefixes and the service's own message.
  const Case cases[] = {
      {"no room id", {{"item_type", "live_room"}, {"room_id", 0}, {"title", "t"}}, Reply::envelope(0, live_info),
       Reply::envelope(0, nullptr), "无法获取直播间ID", "就绪"},
      {"not live", row, Reply::envelope(0, {{"live_status", 0}}), Reply::envelope(0, nullptr), "该直播间当前未开播",
       "直播间未开播"},
      {"no streams", row, Reply::envelope(0, live_info), Reply::envelope(0, {{"durl", Json::array()}}),
       "无法获取直播流地址", "获取直播流失败"},
      {"empty url", row, Reply::envelope(0, live_info), Reply::envelope(0, {{"durl", {{{"url", ""}}}}}),
       "直播流地址为空", "正在获取直播地址..."},
      {"info fails", row, Reply::envelope(-400, nullptr, "参数错误"), Reply::envelope(0, nullptr),
       "获取直播信息失败: 获取直播间信息失败: 参数错误", "获取直播信息失败"},
  };
  open_window();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", kLive, kRoomInfo, c.info);
    fake.on("GET", kLive, kPlayUrl, c.play);
    // The wait below ends at the first box it sees, so one left from the case before would end it
    // too soon. The status is set anew for the same reason.
    dialogs->boxes.clear();
    show_rows("live", {c.row});
    shell().set_status(u8("就绪"));
    enter_row(0);
    ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 5000));
    // The box can be recorded before the final status is written, so pending events run first.
    pump(50);
    EXPECT_EQ(dialogs->boxes[0].first, c.box);
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(opened.empty());
  }
}

// Two ids are in play: the row's 36 goes into the information request and the Referer, while 5440
// from the reply goes into the stream request and to the player.
TEST_F(LiveWindow, ARoomPlaysThroughItsResolvedIdWithTheRowsReferer) {
  serve_a_live_room(fake);
  open_window();
  show_rows("live", {{{"item_type", "live_room"}, {"room_id", 36}, {"title", "标题"}, {"uname", "主播"}},
                     {{"item_type", "live_room"}, {"room_id", 37}, {"title", "无主播"}}});
  enter_row(0);
  ASSERT_TRUE(pump_until([&] { return !opened.empty(); }, 5000));
  ASSERT_EQ(fake.requests_to(kRoomInfo).size(), 1u);
  EXPECT_EQ(fake.requests_to(kRoomInfo)[0].param("room_id"), "36");
  ASSERT_EQ(fake.requests_to(kPlayUrl).size(), 1u);
  EXPECT_EQ(fake.requests_to(kPlayUrl)[0].param("cid"), "5440");
  EXPECT_EQ(fake.requests_to(kPlayUrl)[0].param("qn"), "10000");
  EXPECT_EQ(fake.requests_to(kPlayUrl)[0].param("platform"), "web");
  const auto& a = opened[0];
  EXPECT_EQ(a.room_id, 5440);
  EXPECT_TRUE(a.is_live);
  EXPECT_EQ(a.title, "直播 - 主播: 标题");
  // Only the beginning of the stream address is compared; rfind gives 0 when the address starts
  // with it.
  EXPECT_EQ(a.video_url.rfind("https://d1--cn-gotcha04.bilivideo.com/live-bvc/", 0), 0u);
  EXPECT_EQ(a.headers.at("Referer"), service::host_url(service::Host::LiveSite) + "/36");
  EXPECT_EQ(a.headers.at("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");

  // Room information without its own id plays through the row's id.
  fake.on("GET", kLive, kRoomInfo, Reply::envelope(0, {{"live_status", 1}}));
  enter_row(1);
  ASSERT_TRUE(pump_until([&] { return opened.size() == 2; }, 5000));
  EXPECT_EQ(fake.requests_to(kPlayUrl).back().param("cid"), "37");
  EXPECT_EQ(opened[1].room_id, 37);
  // With no `uname` in the row the title loses the name and the colon: "直播 - 主播: 标题" becomes "直播 -
  // 无主播".
  EXPECT_EQ(opened[1].title, "直播 - 无主播");
}

// "正在启动播放器..." lasts while the room's player starts: once it has
// started (the built-in window plays, or the page opened) the main window is
// idle again, while the room plays too.
TEST_F(LiveWindow, AfterARoomsPlayerTheStatusIsIdleAgain) {
  serve_a_live_room(fake);
  open_window();
  auto media = std::make_shared<test::FakePlayerState>();
  const Json room36 = {{"item_type", "live_room"}, {"room_id", 36}, {"title", "标题"}, {"uname", "主播"}};
  // The second and third case both end in the browser. They differ in the way there: in the second
  // the built-in player is chosen but has no media state to open a window with.
  struct Case {
    const char* name;
    const char* player_mode;
    bool window;  // the built-in window opens
  } cases[] = {{"built-in window", "builtin", true},
               {"built-in without a window: the browser", "builtin", false},
               {"the browser", "web", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell().player_mode = c.player_mode;
    record_player(c.window ? media : nullptr);
    // The pages of earlier cases stay in browser_urls, so the wait is for growth beyond this
    // count, not for a page as such.
    const size_t pages = browser_urls.size();
    show_rows("live", {room36});
    shell().set_status(u8("就绪"));
    enter_row(0);
    if (c.window) {
      ASSERT_TRUE(pump_until([&] { return frame->playback().current_player_window != nullptr; }, 5000));
      // The start text is among the recorded statuses while status() already reads idle, which
      // shows that it was set and then replaced.
      EXPECT_EQ(statuses.back(), "正在启动播放器...");
      EXPECT_EQ(status(), "就绪") << "while the room plays";
      give_toplevel_focus();
      frame->playback().current_player_window->Close();
    } else {
      ASSERT_TRUE(pump_until([&] { return browser_urls.size() > pages; }, 5000));
    }
    // Closing takes effect through the event loop, and the next case must begin without a window.
    // In the browser cases this holds already.
    EXPECT_TRUE(pump_until([&] { return frame->playback().current_player_window == nullptr; }, 5000));
    EXPECT_EQ(status(), "就绪");
  }

  // A second room replaces the first: the first window's close notice comes
  // while the second room starts, and leaves that start's status alone.
  shell().player_mode = "builtin";
  record_player(media);
  show_rows("live", {room36, {{"item_type", "live_room"}, {"room_id", 37}, {"title", "第二间"}}});
  // Counts the close notices of the first window. It is shared because the callbacks below hold it
  // as well.
  auto first_told = std::make_shared<int>(0);
  on_prepare = [first_told](playback::PlayerOpenArgs& a) { count_close_notices(a, first_told); };
  enter_row(0);
  ASSERT_TRUE(pump_until([&] { return frame->playback().current_player_window != nullptr; }, 5000));
  // Set only once the first window exists, so that it acts on the second start alone. It makes the
  // order certain: the first window's notice is handled in the middle of that start, the moment at
  // which it could overwrite the status.
  on_prepare = [this, first_told](playback::PlayerOpenArgs&) {
    // The second start waits here for the first window's notice and for
    // what that notice queued.
    pump_until([&] { return *first_told > 0; }, 5000);
    run_queued_calls();
  };
  // statuses and opened are taken to grow together, one entry for each opening, so the length of
  // one tells when the other has the second room.
  const size_t starts = statuses.size();
  enter_row(1);
  ASSERT_TRUE(pump_until([&] { return opened.size() == starts + 1; }, 5000));
  // Exactly one notice: replacing the window must not tell of its closing twice.
  EXPECT_EQ(*first_told, 1);
  EXPECT_EQ(statuses.back(), "正在启动播放器...");
  ASSERT_TRUE(pump_until([&] { return frame->playback().current_player_window != nullptr; }, 5000));
  EXPECT_EQ(opened.back().title, "直播 - 第二间");
  EXPECT_EQ(status(), "就绪");
  on_prepare = nullptr;
}

}  // namespace
}  // namespace vorlent::testing
