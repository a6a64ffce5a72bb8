// Enter on a video row in the real main window against the fake service:
// the worker's paths, the resume question, the hand-off to the chosen
// player and the part list. The browser and external programs are recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/list_window.h"
#include "support/temp_folder.h"
#include "platform/player_locator.h"
#include "fake_player.h"

using namespace vorlent;
using namespace vorlent::testing;
namespace fs = std::filesystem;

namespace {
const char* kBvid = "BV1GJ411x7h7";
const std::int64_t kAid = 170001, kCid = 279786;

struct PromptDialogs : RecordingDialogs {
  bool answer = true;
  std::vector<std::vector<std::string>> questions;  // text, title, yes, no
  bool ask_question(wxWindow*, const wxString& text, const wxString& title, const wxString& yes,
                    const wxString& no) override {
    questions.push_back({app::to_utf8(text), app::to_utf8(title), app::to_utf8(yes), app::to_utf8(no)});
    return answer;
  }
};

struct PlaybackWindow : ListWindow {
  std::shared_ptr<PromptDialogs> prompts = std::make_shared<PromptDialogs>();
  TempFolder temp_folder{"dispatch"};
  fs::path temp = temp_folder.path();
  std::vector<playback::PlayerOpenArgs> opened;
  std::vector<std::vector<std::string>> started;

  void SetUp() override {
    ListWindow::SetUp();
    dialogs = prompts;
    Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
    view["data"]["rights"]["is_stein_gate"] = 0;
    view["data"]["aid"] = kAid;
    view["data"]["bvid"] = kBvid;
    view["data"]["cid"] = kCid;
    view["data"]["owner"]["mid"] = 4242;
    fake.get("/x/web-interface/view", Reply::json(view));
    fake.get("/x/player/pagelist", Reply::envelope(0, Json::array({{{"cid", kCid}, {"page", 1}, {"part", "正片"}}})));
    fake.get("/x/player/wbi/playurl", Reply::sample("api.bilibili.com/x/player/wbi/playurl.json"));
    fake.on("GET", "comment.bilibili.com", "/" + std::to_string(kCid) + ".xml",
            Reply::sample("comment.bilibili.com/cid.xml"));
    progress(0);
    fake.get("/x/player/v2", Reply::envelope(0, {{"view_points", Json::array()}}));
  }
  void progress(std::int64_t seconds) {
    Json entry = {{"history", {{"oid", kAid}, {"bvid", kBvid}, {"cid", kCid}, {"business", "archive"}}},
                  {"progress", seconds}};
    fake.get("/x/web-interface/history/cursor", Reply::envelope(0, {{"list", {entry}}}));
  }
  void open_in(const std::string& player_mode, const std::string& memory = "ask") {
    ASSERT_TRUE(open(false));
    shell().player_mode = player_mode;
    shell().player_config_manager->set_playback_memory_mode(memory);
    auto& l = frame->playback().launchers;
    l.temp_folder = [this] { return temp; };
    l.start_process = [this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return std::optional<std::string>();
    };
    // The built-in window's arguments are recorded; no media seam is given,
    // so the window does not open and nothing else plays.
    l.prepare_player = [this](playback::PlayerOpenArgs& a) {
      opened.push_back(a);
      a.make_backend = [](const std::vector<std::string>&) { return std::shared_ptr<playback::MediaBackend>(); };
      a.dialogs = std::make_shared<RecordingDialogs>();
    };
  }
  void enter_on_video(Json row = {}) {
    if (row.is_null()) row = {{"title", "视频标题"}, {"bvid", kBvid}, {"aid", kAid}};
    show_rows("home", {row});
    put_cursor(0);
    key(GDK_KEY_Return);
  }
  size_t handoffs() { return opened.size() + started.size() + browser_urls.size(); }
  bool wait_handoff() { return pump_until([&] { return handoffs() > 0; }, 8000); }
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(temp)) out.push_back(e.path());
    return out;
  }
};
}  // namespace

TEST_F(PlaybackWindow, WebModeRunsTheWholeWorkerThenOpensThePage) {
  open_in("web");
  enter_on_video();
  ASSERT_TRUE(wait_handoff());
  pump(100);
  EXPECT_EQ(browser_urls, std::vector<std::string>{"https://www.bilibili.com/video/BV1GJ411x7h7"});
  EXPECT_EQ(handoffs(), 1u);
  // The danmaku file exists, for the user only, and is deleted at exit.
  auto made = files();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].filename().string().rfind("bilibili_danmaku_279786_", 0), 0u);
  struct stat st {};
  ASSERT_EQ(stat(made[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(shell().temp_danmaku_files, std::vector<std::string>{made[0].string()});
  EXPECT_EQ(status(), "弹幕下载成功!");
  EXPECT_TRUE(prompts->questions.empty());
  // The stream was asked for as one MP4 in quality 80.
  auto asked = fake.requests_to("/x/player/wbi/playurl");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("qn"), "80");
  EXPECT_EQ(asked[0].param("fnval"), "1");
  frame->Close(true);
  frame = nullptr;
  pump(100);
  EXPECT_FALSE(fs::exists(made[0]));
}

TEST_F(PlaybackWindow, ResumeQuestionDecidesTheStartOfTheBuiltInPlayer) {
  struct Case {
    const char* memory;
    std::int64_t saved;
    bool answer;
    bool asked;
    double start;
  };
  const Case cases[] = {
      {"ask", 125, true, true, 125},  {"ask", 125, false, true, 0},  {"ask", 10, true, false, 0},
      {"always_resume", 600, true, false, 600}, {"never_resume", 600, true, false, 0},
  };
  open_in("builtin");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.memory) + " " + std::to_string(c.saved));
    shell().player_config_manager->set_playback_memory_mode(c.memory);
    progress(c.saved);
    prompts->answer = c.answer;
    prompts->questions.clear();
    opened.clear();
    browser_urls.clear();
    enter_on_video();
    ASSERT_TRUE(wait_handoff());
    pump(50);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].start_time, c.start);
    EXPECT_EQ(opened[0].video_url.rfind("https://upos-sz-mirrorcos.bilivideo.com/", 0), 0u);
    EXPECT_EQ(opened[0].aid, kAid);
    EXPECT_EQ(opened[0].cid, kCid);
    EXPECT_EQ(opened[0].up_mid, 4242);
    EXPECT_EQ(opened[0].headers.at("Referer"), "https://www.bilibili.com/");
    EXPECT_TRUE(opened[0].audio_url.empty());
    ASSERT_TRUE(opened[0].danmaku_path);
    EXPECT_TRUE(fs::exists(*opened[0].danmaku_path));
    ASSERT_EQ(prompts->questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(prompts->questions[0],
                (std::vector<std::string>{"检测到您上次播放到 2:05，是否从此处继续播放？", "恢复播放",
                                          "是(&Y)", "否，从头播放(&N)"}));
    }
    // The window could not start: the page opens instead.
    EXPECT_EQ(browser_urls.size(), 1u);
  }
}

TEST_F(PlaybackWindow, DashWithoutAudioAndDanmakuThatIsNotXml) {
  Json dash = sample_json("api.bilibili.com/x/player/wbi/playurl.dash.json");
  dash["data"]["durl"] = Json::array();
  const std::string first = dash["data"]["dash"]["video"][0]["baseUrl"];
  fake.get("/x/player/wbi/playurl", Reply::json(dash));
  fake.on("GET", "comment.bilibili.com", "/" + std::to_string(kCid) + ".xml", Reply::text("<<not xml"));
  open_in("builtin", "never_resume");
  enter_on_video();
  ASSERT_TRUE(wait_handoff());
  pump(50);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].video_url, first);
  EXPECT_TRUE(opened[0].audio_url.empty());
  EXPECT_FALSE(opened[0].danmaku_path);
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(shell().temp_danmaku_files.empty());
  EXPECT_EQ(status(), "弹幕下载失败，继续播放视频...");
}

TEST_F(PlaybackWindow, UnusableStreamsGoToTheBrowserSilently) {
  struct Case {
    const char* name;
    Json url;
  };
  const Case cases[] = {{"file address", "file:///etc/passwd"}, {"no address", nullptr}};
  open_in("potplayer", "never_resume");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply = sample_json("api.bilibili.com/x/player/wbi/playurl.json");
    if (c.url.is_null())
      reply["data"]["durl"][0].erase("url");
    else
      reply["data"]["durl"][0]["url"] = c.url;
    fake.get("/x/player/wbi/playurl", Reply::json(reply));
    browser_urls.clear();
    enter_on_video();
    ASSERT_TRUE(wait_handoff());
    pump(50);
    EXPECT_EQ(browser_urls, std::vector<std::string>{"https://www.bilibili.com/video/BV1GJ411x7h7"});
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(dialogs->boxes.empty());
  }
}

TEST_F(PlaybackWindow, PotPlayerGetsItsExactCommandLine) {
  open_in("potplayer", "always_resume");
  progress(600);
  const fs::path exe = temp / "PotPlayerMini64.exe";
  { std::ofstream(exe) << "#!/bin/sh\n"; }
  shell().player_config_manager->set_potplayer_path(exe.string());
  enter_on_video();
  ASSERT_TRUE(wait_handoff());
  pump(50);
  ASSERT_EQ(started.size(), 1u);
  const auto& argv = started[0];
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[0], exe.string());
  EXPECT_EQ(argv[1].rfind("https://upos-sz-mirrorcos.bilivideo.com/", 0), 0u);
  EXPECT_EQ(argv[2], "/referer=https://www.bilibili.com/");
  EXPECT_EQ(argv[3].rfind("/user_agent=Mozilla/5.0", 0), 0u);
  ASSERT_EQ(shell().temp_danmaku_files.size(), 1u);
  EXPECT_EQ(argv[4], "/sub=" + shell().temp_danmaku_files[0]);
  EXPECT_TRUE(browser_urls.empty());
}

TEST_F(PlaybackWindow, MissingPotPlayerAsksAndGivingUpPlaysNothing) {
  open_in("potplayer", "never_resume");
  shell().player_config_manager->set_potplayer_path((temp / "gone" / "PotPlayerMini64.exe").string());
  enter_on_video();
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 8000));
  EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{
                                   "未找到PotPlayer播放器\n\n是否要选择PotPlayer执行文件？", "PotPlayer未找到"}));
  EXPECT_EQ(handoffs(), 0u);
  // The saved path stays although its file is gone.
  EXPECT_TRUE(shell().player_config_manager->get_potplayer_path());
}

TEST_F(PlaybackWindow, RowWithoutIdsPlaysNothing) {
  open_in("builtin");
  enter_on_video({{"title", "无编号"}});
  pump(200);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].first, "该条目没有可播放的链接。");
  EXPECT_EQ(fake.count("/x/player/wbi/playurl"), 0u);
  EXPECT_EQ(handoffs(), 0u);
}

TEST_F(PlaybackWindow, PartListRowsEnterPlaysAPartBackspaceRestores) {
  Json parts = Json::array({{{"cid", 11}, {"page", 1}, {"part", "A"}, {"duration", 65}},
                            {{"cid", 12}, {"page", 2}, {"part", "B"}, {"duration", 45}},
                            {{"cid", 13}, {"page", 3}, {"part", "C"}, {"duration", 3600}},
                            {{"page", 4}, {"part", "无cid"}},
                            {{"cid", 15}, {"page", 5}, {"duration", 0}},
                            {{"cid", 16}, {"part", "F"}, {"duration", 7}}});
  fake.get("/x/player/pagelist", Reply::envelope(0, parts));
  open_in("web", "never_resume");
  show_rows("search", {{{"title", "别的"}, {"bvid", "BV1other00001"}},
                       {{"title", "多P视频"}, {"bvid", kBvid}, {"aid", kAid}}});
  frame->lists().search_list().search_keyword = "关键词";
  put_cursor(1);
  key(GDK_KEY_Return);
  pump(100);
  auto& s = shell();
  EXPECT_EQ(s.mode, "multipart_selection");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"名称", "时长"}));
  const std::vector<std::pair<std::string, std::string>> want{
      {"P1 A", "1分05秒"}, {"P2 B", "45秒"}, {"P3 C", "60分00秒"}, {"P5 第5部分", "0秒"}, {"P6 F", "7秒"}};
  ASSERT_EQ(s.list->row_count(), static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(cell(static_cast<int>(i), 0), want[i].first);
    EXPECT_EQ(cell(static_cast<int>(i), 1), want[i].second);
  }
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(status(), "多P视频选择 - 多P视频 (5 个分级)");
  EXPECT_EQ(service::text_at(s.mode_data, "title"), "多P视频");
  EXPECT_EQ(s.mode_data["pagelist"].size(), 6u);
  EXPECT_EQ(handoffs(), 0u);
  EXPECT_EQ(fake.count("/x/player/wbi/playurl"), 0u);

  // Enter on P2 plays that part under the video's title.
  key(GDK_KEY_Down);
  ASSERT_EQ(s.list->selected_index(), 1);
  key(GDK_KEY_Return);
  ASSERT_TRUE(wait_handoff());
  auto asked = fake.requests_to("/x/player/wbi/playurl");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("cid"), "12");
  EXPECT_EQ(s.mode, "multipart_selection");

  // Backspace goes back to the search results with their keyword.
  key(GDK_KEY_BackSpace);
  pump(100);
  EXPECT_EQ(s.mode, "search");
  ASSERT_EQ(s.results.size(), 2u);
  EXPECT_EQ(service::text_at(s.results[1], "title"), "多P视频");
  EXPECT_EQ(s.list->selected_index(), 1);
}

// One action asks the service once for each thing it needs: Enter on an
// ordinary video asks for its information once, and the window that opens
// reads the danmaku document the worker fetched instead of asking again.
TEST_F(PlaybackWindow, OneEnterAsksEachThingOnce) {
  open_in("builtin");
  auto state = std::make_shared<test::FakePlayerState>();
  frame->playback().launchers.prepare_player = [this, state](playback::PlayerOpenArgs& a) {
    opened.push_back(a);
    a.make_backend = [state](const std::vector<std::string>&) {
      return std::make_shared<test::FakeBackend>(state);
    };
    a.dialogs = std::make_shared<RecordingDialogs>();
  };
  const size_t nav_before = fake.count("/x/web-interface/nav");
  enter_on_video();
  ASSERT_TRUE(wait_handoff());
  pump(500);
  struct Count {
    const char* what;
    size_t asked;
    size_t expected;
  };
  const Count counts[] = {
      {"video information", fake.count("/x/web-interface/view"), 1},
      {"part list", fake.count("/x/player/pagelist"), 1},
      {"play address", fake.count("/x/player/wbi/playurl"), 1},
      {"danmaku document", fake.count("/" + std::to_string(kCid) + ".xml"), 1},
      // The first signed call fetches the signer's key; no login query.
      {"signing key", fake.count("/x/web-interface/nav") - nav_before, 1},
  };
  for (const auto& c : counts) EXPECT_EQ(c.asked, c.expected) << c.what;
  // The document handed on is the one fetched, still whole after its conversion.
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(opened[0].danmaku_xml);
  EXPECT_NE(opened[0].danmaku_xml->find("<d p=\""), std::string::npos);
  ASSERT_NE(frame->playback().current_player_window, nullptr);
  frame->playback()._close_current_player();
  pump(200);
}

// With a slow service the window keeps answering keys: Enter on a row, then
// Down moves the selection before the service has answered, the busy text
// shows, and the play happens when the answers come.
TEST_F(PlaybackWindow, ASlowServiceNeverHoldsTheWindow) {
  open_in("web");
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  view["data"]["rights"]["is_stein_gate"] = 0;
  view["data"]["bvid"] = kBvid;
  Reply slow = Reply::json(view);
  slow.delay = std::chrono::milliseconds(1500);
  fake.get("/x/web-interface/view", slow);
  show_rows("home", {{{"title", "视频一"}, {"bvid", kBvid}, {"aid", kAid}},
                     {{"title", "视频二"}, {"bvid", kBvid}, {"aid", kAid}}});
  put_cursor(0);
  key(GDK_KEY_Return);
  const bool answered_yet = fake.count("/x/web-interface/view") > 0 && handoffs() > 0;
  EXPECT_FALSE(answered_yet);
  EXPECT_EQ(status(), "处理中…");
  key(GDK_KEY_Down);
  EXPECT_EQ(shell().list->selected_index(), 1);
  EXPECT_EQ(handoffs(), 0u);
  ASSERT_TRUE(wait_handoff());
  EXPECT_EQ(browser_urls, std::vector<std::string>{"https://www.bilibili.com/video/BV1GJ411x7h7"});
}
