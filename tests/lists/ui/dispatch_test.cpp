// Enter, F5, load-more timing and the list keys, driven by key presses.
#include "support/list_window.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {
const char* kView = "/x/web-interface/view";

Json view_reply(bool interactive) {
  Json v = sample_json("api.bilibili.com/x/web-interface/view.json");
  v["data"]["rights"]["is_stein_gate"] = interactive ? 1 : 0;
  return v;
}
}  // namespace

TEST_F(ListWindow, EnterActivatesEachRowKindInItsFeature) {
  // What each row reached: a feature's operation (its log line), the
  // activation fall-through (the part-list query or its box "nothing to
  // play"), or the single-part playback (its status text).
  enum Reached { Log, OnPlay, OnPlayBox, Single, Mode, Walk };
  struct Case {
    const char* name;
    const char* mode;
    Json row;
    Reply view;  // the video-information reply
    Reached reached;
    const char* operation;  // for Log; the mode reached for Mode
  };
  const Json video{{"title", "普通视频"}, {"bvid", "BV1normal"}, {"aid", 5}};
  const Case cases[] = {
      {"user row in a search", "search", {{"type", "user"}, {"title", "某人"}, {"mid", 3}},
       Reply::json(view_reply(false)), Mode, "user_space"},
      {"dynamic without video or images", "dynamics", {{"type", "dynamic"}, {"title", "文字动态"}},
       Reply::json(view_reply(false)), OnPlayBox, nullptr},
      {"dynamic with a video", "dynamics",
       {{"type", "dynamic"}, {"title", ""}, {"video_info", {{"bvid", "BV1dyn"}, {"aid", 9}}}},
       Reply::json(view_reply(false)), Single, nullptr},
      {"live menu entry", "live_menu", {{"type", "menu"}, {"name", "推荐直播"}, {"action", "recommend"}},
       Reply::json(view_reply(false)), Mode, "live"},
      {"ranking menu entry", "ranking_menu", {{"type", "ranking_category"}, {"rid", 0}, {"name", "全站"}},
       Reply::json(view_reply(false)), Mode, "ranking"},
      {"part of a video", "multipart_selection",
       {{"type", "multipart_selection"}, {"bvid", "BV1p"}, {"cid", 77}, {"title", "P1"}},
       Reply::json(view_reply(false)), Single, nullptr},
      {"interactive video", "home", video, Reply::json(view_reply(true)), Walk, nullptr},
      {"ordinary video", "home", video, Reply::json(view_reply(false)), OnPlay, nullptr},
      {"video the service does not know", "home", video, Reply::envelope(-404, nullptr, "啥都木有"),
       OnPlay, nullptr},
  };
  const std::string nothing = "该条目没有可播放的链接。";
  fake.on("GET", "api.live.bilibili.com", "/xlive/app-interface/v2/second/getList",
          Reply::envelope(0, {{"list", Json::array()}}));
  ASSERT_TRUE(open(false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.get(kView, c.view);
    show_rows(c.mode, {{{"title", "上一行"}}, c.row});
    put_cursor(1);
    shell().set_status(u8("就绪"));
    dialogs->boxes.clear();
    const size_t pagelists = fake.count("/x/player/pagelist");
    const size_t nodes = fake.count("/x/player/v2");
    ::testing::internal::CaptureStdout();
    key(GDK_KEY_Return);
    // The interactive check and the part list are asked on workers.
    pump(400);
    std::string out = ::testing::internal::GetCapturedStdout();
    const bool asked_parts = fake.count("/x/player/pagelist") > pagelists;
    const bool boxed = !dialogs->boxes.empty() && dialogs->boxes[0].first == nothing;
    const bool single = status() == "正在获取播放地址...";
    EXPECT_EQ(asked_parts, c.reached == OnPlay) << out;
    EXPECT_EQ(boxed, c.reached == OnPlayBox) << out;
    EXPECT_EQ(single, c.reached == Single || c.reached == OnPlay) << out;
    if (c.reached == Log) {
      EXPECT_NE(out.find(std::string("not implemented: ") + c.operation + "\n"), std::string::npos) << out;
    }
    if (c.reached == Mode) {
      EXPECT_EQ(shell().mode, c.operation);
    }
    // Only an interactive video starts the walk (its graph version first).
    EXPECT_EQ(fake.count("/x/player/v2") > nodes, c.reached == Walk) << out;
  }
}

TEST_F(ListWindow, LastRowLoadsAfterAPauseOnly) {
  serve_web_batches([](int batch) { return batch == 3 ? 600 : 0; });
  ASSERT_TRUE(open());
  auto& s = shell();
  ASSERT_TRUE(wait_rows(3));
  auto requests = [&] { return fake.requests_to(kWebFeed).size(); };

  put_cursor(0);
  now = 100;
  key(GDK_KEY_Down);  // onto row 1
  now = 100.29;
  key(GDK_KEY_Down);  // onto the last row 0.29 s later: passed by
  ASSERT_EQ(s.list->selected_index(), 2);
  EXPECT_EQ(requests(), 1u);
  EXPECT_FALSE(s.loading);

  now = 200;
  key(GDK_KEY_Up);
  now = 200.31;
  key(GDK_KEY_Down);  // a pause of 0.31 s: one load
  EXPECT_EQ(requests(), 2u);
  ASSERT_TRUE(wait_rows(6));

  // Down on the last row loads even right after reaching it; nothing more
  // while that load runs.
  now = 300;
  put_cursor(4);
  now = 300.01;
  key(GDK_KEY_Down);
  ASSERT_EQ(s.list->selected_index(), 5);
  EXPECT_EQ(requests(), 2u);
  now = 300.02;
  key(GDK_KEY_Down);
  EXPECT_EQ(requests(), 3u);
  EXPECT_TRUE(s.loading);
  key(GDK_KEY_Down);
  key(GDK_KEY_Page_Down);
  EXPECT_EQ(requests(), 3u);
  ASSERT_TRUE(wait_rows(9));
  EXPECT_EQ(fake.requests_to(kWebFeed).back().param("fresh_idx"), "3");
}

TEST_F(ListWindow, FollowingsLoadAfterATenthOfASecond) {
  ASSERT_TRUE(open(false));
  fake.get("/x/relation/followings", Reply::sample("api.bilibili.com/x/relation/followings.json"));
  show_rows("followings", {{{"type", "user"}, {"title", "a"}}, {{"type", "user"}, {"title", "b"}}},
            {{"mid", 5}, {"page", 1}, {"total", 45}});
  now = 10;
  put_cursor(0);
  now = 10.11;
  key(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return fake.count("/x/relation/followings") == 1 && !shell().loading; }, 3000));
  EXPECT_EQ(fake.requests_to("/x/relation/followings")[0].param("pn"), "2");
}

TEST_F(ListWindow, F5FollowsTheModeTable) {
  ASSERT_TRUE(open(false));
  struct Case {
    const char* mode;
    Json mode_data;
    const char* output;  // expected diagnostic, or nullptr
    const char* box;     // expected box text, or nullptr
    const char* status;  // expected status, or nullptr
    const char* request = nullptr;  // the path the refresh asks, or nullptr
  };
  fake.get("/x/web-interface/newlist", Reply::sample("api.bilibili.com/x/web-interface/newlist.json"));
  fake.get("/x/polymer/web-dynamic/v1/feed/space",
           Reply::sample("api.bilibili.com/x/polymer/web-dynamic/v1/feed/space.json"));
  const Case cases[] = {
      {"ranking", Json::object(), nullptr, "当前模式 'ranking' 不支持刷新", nullptr},
      {"video_direct", Json::object(), nullptr, "当前模式 'video_direct' 不支持刷新", nullptr},
      {"search", Json::object(), nullptr, nullptr, "请先输入搜索关键词"},
      {"category_videos", Json::object(), nullptr, "分类信息缺失，无法刷新", nullptr},
      {"category_videos", {{"tid", 17}, {"category_name", "单机游戏"}}, nullptr, nullptr, nullptr,
       "/x/web-interface/newlist"},
      {"user_space", Json::object(), nullptr, nullptr, "UP主信息缺失，无法刷新"},
      {"user_space", {{"mid", 5}, {"uname", "u"}}, nullptr, nullptr, "请选择要查看的内容"},
      {"user_space", {{"mid", 5}, {"uname", "u"}, {"content_type", "dynamics"}}, nullptr, nullptr, nullptr,
       "/x/polymer/web-dynamic/v1/feed/space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.mode_data.dump());
    dialogs->boxes.clear();
    shell().set_status("");
    show_rows(c.mode, {{{"title", "一行"}}}, c.mode_data);
    put_cursor(0);
    size_t depth = shell().history_stack.size();
    std::string out = key_output(GDK_KEY_F5);
    if (c.output) {
      EXPECT_NE(out.find(std::string("not implemented: ") + c.output), std::string::npos) << out;
    }
    if (c.box) {
      ASSERT_EQ(dialogs->boxes.size(), 1u);
      EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{c.box, "提示"}));
    } else {
      EXPECT_TRUE(dialogs->boxes.empty());
    }
    if (c.status) {
      EXPECT_EQ(status(), c.status);
    }
    if (c.request) {
      EXPECT_TRUE(pump_until([&] { return fake.count(c.request) >= 1 && !shell().loading; }, 3000));
    }
    EXPECT_EQ(shell().history_stack.size(), depth);
  }
}

TEST_F(ListWindow, ListKeysReachTheirFeatures) {
  ASSERT_TRUE(open(false));
  show_rows("favorites", {{{"type", "favorite_folder"}, {"title", "默认收藏夹"}}});
  put_cursor(0);
  // A folder row without its id: Delete and F2 reach the folder source,
  // which refuses it before any question or request.
  dialogs->boxes.clear();
  key(GDK_KEY_Delete);
  key(GDK_KEY_F2);
  ASSERT_EQ(dialogs->boxes.size(), 2u);
  EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{"无法获取收藏夹ID", "错误"}));
  EXPECT_EQ(dialogs->boxes[1], (std::pair<std::string, std::string>{"无法获取收藏夹ID", "错误"}));
  // The menu key's popup is driven in the context menu's own tests.
  show_rows("home", {{{"title", "a"}}, {{"title", "b"}}});
  put_cursor(0);
  EXPECT_EQ(key_output(GDK_KEY_Delete).find("not implemented"), std::string::npos);
  // Ctrl+Alt+Shift+Down belongs to the global hotkeys: the row stays.
  key(GDK_KEY_Down, kCtrl | kAlt | kShift);
  EXPECT_EQ(shell().list->selected_index(), 0);

  // In audio-player mode the audio player takes Left, Right and Space
  // before the list does: Space does not open the row.
  shell().player_mode = "audio";
  std::string out = key_output(GDK_KEY_Left);
  EXPECT_EQ(shell().list->selected_index(), 0) << out;
  dialogs->boxes.clear();
  out = key_output(GDK_KEY_space);
  EXPECT_TRUE(dialogs->boxes.empty()) << out;
  shell().player_mode = "builtin";
  out = key_output(GDK_KEY_Right);
  EXPECT_EQ(out.find("seek_audio"), std::string::npos) << out;
  // Space opens the row, which has nothing to play.
  out = key_output(GDK_KEY_space);
  ASSERT_EQ(dialogs->boxes.size(), 1u) << out;
  EXPECT_EQ(dialogs->boxes[0].first, "该条目没有可播放的链接。");
}
