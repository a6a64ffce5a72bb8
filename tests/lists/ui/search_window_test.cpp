// The search row in the real main window under Xvfb, against the fake
// service: keys go through GTK, so the entry's own bindings would act if the
// box let them through.
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "support/list_window.h"
#include "lists/ui/lists_feature.h"
#include "lists/ui/search.h"

namespace vorlent::testing {
namespace {

inline const char* kSearch = "/x/web-interface/wbi/search/type";
inline const char* kView = "/x/web-interface/view";

// Records each question through the base class, then answers yes unless a test changes answer, so
// confirmed actions run on without anyone clicking.
struct YesDialogs : RecordingDialogs {
  bool answer = true;
  bool ask_yes_no(wxWindow* w, const wxString& text, const wxString& title) override {
    RecordingDialogs::ask_yes_no(w, text, title);
    return answer;
  }
};

// The title carries escaped tags, so a cell reading 猫第1个 for n = 1 shows that decoding and
// stripping both ran. Passing 0 as pubdate makes an entry that the list drops.
Json video(int n, std::int64_t pubdate = 1588407050) {
  return {{"type", "video"},
          {"bvid", "BV1s" + std::to_string(n)},
          {"title", "&lt;em class=&quot;keyword&quot;&gt;猫&lt;/em&gt;第" + std::to_string(n) + "个"},
          {"author", "作者" + std::to_string(n)},
          {"pubdate", pubdate},
          {"duration", "4:18"}};
}

struct SearchWindow : ListWindow {
  std::shared_ptr<YesDialogs> yes = std::make_shared<YesDialogs>();

  void SetUp() override {
    ListWindow::SetUp();
    // Both pointers share one object, so the boxes that the window raises through dialogs can be
    // read through yes. This is set here because the tests call open after SetUp.
    dialogs = yes;
    // Page 1: three videos and one without a date; page 2: two videos; then
    // nothing. The real reply's totals (numResults) stand in for page.count.
    fake.on("GET", "api.bilibili.com", kSearch, [](const LoggedRequest& r) {
      int page = std::stoi(r.param("page"));
      Json result = Json::array();
      // This branch comes before the page checks, so a user search gets the same two users
      // whatever page it asks for.
      if (r.param("search_type") == "bili_user") {
        result.push_back(sample_json("api.bilibili.com/x/web-interface/wbi/search/type.bili_user.item.json"));
        result.push_back({{"type", "bili_user"}, {"mid", 5}, {"uname", "新人"}, {"fans", 0}, {"fans_num", 9}});
      } else if (page == 1) {
        for (int i = 1; i <= 3; ++i) result.push_back(video(i));
        // Page 1 sends four entries, but this one has no date, which is why the tests wait for
        // three rows.
        result.push_back(video(9, 0));
      } else if (page == 2) {
        for (int i = 4; i <= 5; ++i) result.push_back(video(i));
      }
      return Reply::envelope(0, {{"page", page}, {"numResults", 65}, {"numPages", 3}, {"result", result}});
    });
  }

  // Sends a search as a user would and returns without waiting for the reply, so callers follow it
  // with wait_rows or pump_until. ChangeValue sets the text without sending a text event, and the
  // pump lets the focus change settle before Return goes to the focused control.
  void type_and_enter(const std::string& text, int type = 0) {
    shell().search_type_choice->SetSelection(type);
    shell().search_ctrl->SetFocus();
    shell().search_ctrl->ChangeValue(u8(text));
    pump(30);
    key(GDK_KEY_Return);
  }
  std::string box() { return app::to_utf8(shell().search_ctrl->GetValue()); }
  std::vector<std::string> stored_history() { return shell().player_config_manager->get_search_history(); }
  // Each save puts its keyword in front, so passing a, b, c stores c, b, a. The shell's own copy
  // is then refreshed and its index set to -1, which means no entry is being browsed.
  void store_history(std::initializer_list<const char*> oldest_first) {
    for (const char* k : oldest_first) shell().player_config_manager->save_search_history(k);
    shell().search_history = stored_history();
    shell().search_history_index = -1;
  }
};

TEST_F(SearchWindow, EnterSearchesSavesTheKeywordAndPagesOnFromTheLastRow) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  type_and_enter("  猫  ");
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(s.mode, "search");
  EXPECT_EQ(s.history_stack.size(), 1u);  // the list shown before
  EXPECT_EQ(cell(0, 0), "猫第1个");
  EXPECT_EQ(cell(0, 1), "作者1");
  EXPECT_EQ(cell(0, 3), "4:18");
  EXPECT_EQ(column_titles(), (std::vector<std::string>{"标题", "UP主", "发布时间", "时长"}));
  // The status counts the rows kept so far, 3, not the four entries received or the total of 65.
  EXPECT_EQ(status(), "搜索累计：3 条");
  EXPECT_EQ(stored_history(), (std::vector<std::string>{"猫"}));
  EXPECT_EQ(s.search_history, stored_history());
  auto first = fake.requests_to(kSearch).at(0);
  // The spaces typed around the keyword are gone both from the request and from the stored
  // history.
  EXPECT_EQ(first.param("keyword"), "猫");
  EXPECT_EQ(first.param("page"), "1");
  EXPECT_EQ(first.param("page_size"), "30");
  EXPECT_EQ(first.param("search_type"), "video");
  // 65 results at 30 a page round up to 3 pages, the same number the reply gives as numPages.
  EXPECT_EQ(s.mode_data["total_pages"], 3);
  EXPECT_EQ(s.mode_data["total_count"], 65);

  now = 100;
  // Down moves from row 1 to row 2, the last of three, and reaching the end asks for page 2: 3 + 2
  // = 5 rows.
  put_cursor(1);
  now = 101;
  key(GDK_KEY_Down);
  ASSERT_TRUE(wait_rows(5));
  EXPECT_EQ(fake.requests_to(kSearch).back().param("page"), "2");
  EXPECT_EQ(cell(4, 0), "猫第5个");
  EXPECT_EQ(status(), "搜索累计：5 条");

  // A page past the last adds nothing; the count stays.
  now = 200;
  // Row 4 is already the last, so Down cannot move the cursor, yet it still asks for page 3.
  put_cursor(4);
  now = 200.01;
  key(GDK_KEY_Down);
  // Both conditions are needed: the fake may log the request before the window has handled its
  // reply, and the row count cannot show that an empty page has arrived.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kSearch).size() == 3 && !s.loading; }));
  EXPECT_EQ(s.results.size(), 5u);
  EXPECT_EQ(status(), "搜索累计：5 条");

  // A second search replaces the list in place and moves its keyword first.
  type_and_enter("狗");
  // The old list had five rows, so a count of three belongs to the new one.
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(s.history_stack.size(), 1u);
  EXPECT_EQ(stored_history(), (std::vector<std::string>{"狗", "猫"}));
}

TEST_F(SearchWindow, F5ReloadsTheFirstPageWithoutAPush) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  type_and_enter("猫");
  ASSERT_TRUE(wait_rows(3));
  now = 50;
  put_cursor(2);
  now = 51;
  key(GDK_KEY_Down);
  ASSERT_TRUE(wait_rows(5));
  put_cursor(0);
  key(GDK_KEY_F5);
  ASSERT_TRUE(wait_rows(3));
  EXPECT_EQ(s.history_stack.size(), 1u);
  // The three requests are page 1, page 2 on reaching the end, and page 1 again for F5.
  EXPECT_EQ(fake.requests_to(kSearch).size(), 3u);
  EXPECT_EQ(fake.requests_to(kSearch).back().param("page"), "1");
  EXPECT_EQ(stored_history().size(), 1u);
}

TEST_F(SearchWindow, UserSearchRowsCarryTheirCounts) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  type_and_enter("陈", 1);
  ASSERT_TRUE(wait_rows(2));
  EXPECT_EQ(fake.requests_to(kSearch).at(0).param("search_type"), "bili_user");
  EXPECT_EQ(cell(0, 0), "陈睿：粉丝：1561640：视频：5个");
  EXPECT_EQ(cell(0, 1), "");
  EXPECT_EQ(cell(1, 0), "新人：粉丝：0：视频：0个");  // fans 0 is read, fans_num is not
  EXPECT_EQ(s.results[0]["type"], "user");
  EXPECT_EQ(s.results[0]["mid"], "208259");
  EXPECT_EQ(frame->lists().search_list().search_type, "bili_user");
}

TEST_F(SearchWindow, AFailedPageShowsTheSearchErrorAndKeepsEarlierRows) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  type_and_enter("猫");
  ASSERT_TRUE(wait_rows(3));
  // Registered once page 1 is shown, so it is the request for page 2 that gets the error.
  fake.on("GET", "api.bilibili.com", kSearch, Reply::envelope(-400, nullptr, "请求错误"));
  now = 10;
  put_cursor(2);
  now = 11;
  key(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return !yes->boxes.empty() && !s.loading; }));
  EXPECT_EQ(yes->boxes.back().second, "错误");
  EXPECT_EQ(yes->boxes.back().first.rfind("搜索失败：", 0), 0u) << yes->boxes.back().first;
  EXPECT_EQ(s.results.size(), 3u);
  // The failed page 2 stays the current page number, even though the rows are still those of page
  // 1.
  EXPECT_EQ(frame->lists().search_list().search_page, 2);

  yes->boxes.clear();
  // Nothing is left of this text once the spaces are trimmed, so a hint box appears instead of an
  // error.
  type_and_enter("   ");
  ASSERT_EQ(yes->boxes.size(), 1u);
  EXPECT_EQ(yes->boxes[0], (std::pair<std::string, std::string>{"请输入关键词", "提示"}));
}

TEST_F(SearchWindow, HostileRepliesGiveABoxAndTheWindowGoesOn) {
  // A million brackets each way make well-formed JSON whose depth is the trouble: a parser that
  // recursed once per level could run out of stack.
  const std::string deep = R"({"code":0,"data":{"result":)" + std::string(1000000, '[') +
                           std::string(1000000, ']') + "}}";
  // The text stops inside an open string, so the reply would not parse either. The box must
  // nevertheless name the size, which means the limit has to act before parsing.
  Reply huge = Reply::text(R"({"code":0,"data":")", "application/json");
  huge.filler_bytes = 40 * 1024 * 1024;
  const std::pair<const char*, Reply> cases[] = {
      {"服务器回复嵌套过深", Reply::text(deep, "application/json; charset=utf-8")},
      {"服务器回复过大", huge},
  };
  ASSERT_TRUE(open(false));
  auto& s = shell();
  for (const auto& [part, reply] : cases) {
    SCOPED_TRACE(part);
    fake.on("GET", "api.bilibili.com", kSearch, reply);
    yes->boxes.clear();
    type_and_enter("猫");
    ASSERT_TRUE(pump_until([&] { return !yes->boxes.empty() && !s.loading; }, 20000));
    EXPECT_EQ(yes->boxes.back().second, "错误");
    EXPECT_NE(yes->boxes.back().first.find(part), std::string::npos) << yes->boxes.back().first;
    // A failed first page leaves an empty list, unlike a failed later page, which keeps the rows
    // already loaded.
    EXPECT_TRUE(s.results.empty());
  }
  // The window still answers: a good reply fills the list.
  fake.on("GET", "api.bilibili.com", kSearch,
          Reply::envelope(0, {{"page", 1}, {"numResults", 3}, {"result", {video(1), video(2), video(3)}}}));
  type_and_enter("猫");
  ASSERT_TRUE(wait_rows(3));
}

TEST_F(SearchWindow, AVideoIdOpensThatOneVideoWithoutHistoryOrPush) {
  fake.on("GET", "api.bilibili.com", kView, Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  ASSERT_TRUE(open(false));
  auto& s = shell();
  // The id is picked out of the surrounding words and opens the video, so the text is not treated
  // as a keyword: it is not saved, and the list shown before is not pushed.
  type_and_enter("看看 BV117411r7R1 这个");
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(s.mode, "video_direct");
  EXPECT_TRUE(s.history_stack.empty());
  EXPECT_TRUE(stored_history().empty());
  EXPECT_EQ(fake.requests_to(kView).at(0).param("bvid"), "BV117411r7R1");
  EXPECT_EQ(cell(0, 1), "陈楒潼桶桶桶");
  EXPECT_EQ(cell(0, 3), "8:06");
  EXPECT_EQ(s.results[0]["aid"], "85440373");
  EXPECT_EQ(s.list->selected_index(), 0);
  EXPECT_EQ(status(), "已加载视频: 当我给拜年祭的快板加了电音配乐…");

  // From here the view request fails, so the av id below takes the error path.
  fake.on("GET", "api.bilibili.com", kView, Reply::envelope(-404, nullptr, "啥都木有"));
  type_and_enter("av170001");
  ASSERT_TRUE(pump_until([&] { return !yes->boxes.empty(); }));
  EXPECT_EQ(fake.requests_to(kView).back().param("aid"), "170001");
  EXPECT_EQ(yes->boxes.back().first.rfind("获取视频信息失败: ", 0), 0u);
  EXPECT_EQ(s.mode, "video_direct");
  // The previous video's row is gone and the mode stays video_direct, in contrast to a short link
  // that cannot be resolved, which leaves the list alone.
  EXPECT_TRUE(s.results.empty());
}

TEST_F(SearchWindow, AShortLinkIsResolvedThenOpened) {
  fake.on("GET", "api.bilibili.com", kView, Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  fake.on("GET", "b23.tv", "/Wq1xYz",
          Reply::status_only(302).with_header("Location", "https://www.bilibili.com/video/BV117411r7R1?share=1"));
  // This link leads to a page without a video id, so resolving it succeeds but no video can be
  // opened.
  fake.on("GET", "b23.tv", "/home", Reply::status_only(302).with_header("Location", "https://www.bilibili.com/"));
  ASSERT_TRUE(open(false));
  auto& s = shell();
  type_and_enter("【拜年祭-哔哩哔哩】 https://b23.tv/Wq1xYz");
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(s.mode, "video_direct");
  EXPECT_EQ(fake.requests_to(kView).at(0).param("bvid"), "BV117411r7R1");
  EXPECT_TRUE(stored_history().empty());

  type_and_enter("https://b23.tv/home");
  ASSERT_TRUE(pump_until([&] { return !yes->boxes.empty(); }));
  EXPECT_EQ(yes->boxes.back(), (std::pair<std::string, std::string>{
                                   "无法从短链接解析视频ID\n最终URL: https://www.bilibili.com/", "解析失败"}));
  EXPECT_EQ(s.results.size(), 1u);  // the list shown stays

  fake.on("GET", "b23.tv", "/gone", Reply::status_only(404));
  type_and_enter("https://b23.tv/gone");
  // The boxes were not cleared after the link before, so the new one is the second.
  ASSERT_TRUE(pump_until([&] { return yes->boxes.size() == 2; }));
  EXPECT_EQ(yes->boxes.back(), (std::pair<std::string, std::string>{"短链接解析失败: HTTP 404", "错误"}));
}

TEST_F(SearchWindow, HistoryKeysBrowseAndPruneAndTheEntryBindingsStayOut) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  store_history({"a", "b", "c"});  // newest first: c, b, a
  s.search_ctrl->SetFocus();
  s.search_ctrl->ChangeValue(u8("typed"));
  pump(30);

  key(GDK_KEY_Up);
  EXPECT_EQ(box(), "c");
  // The first Up sets the typed text aside; it returns to the box when the history runs empty, as
  // checked further down.
  EXPECT_EQ(s.search_history_temp, "typed");
  EXPECT_EQ(wxWindow::FindFocus(), s.search_ctrl);  // Up did not move the focus
  key(GDK_KEY_Up);
  key(GDK_KEY_Up);
  key(GDK_KEY_Up);
  EXPECT_EQ(box(), "a");
  // With three entries the index runs from 0 to 2, and the fourth Up stays on the oldest instead
  // of running past the end.
  EXPECT_EQ(s.search_history_index, 2);
  key(GDK_KEY_Down);
  key(GDK_KEY_Down);
  EXPECT_EQ(box(), "c");
  key(GDK_KEY_Down);
  EXPECT_EQ(box(), "c");  // the typed text does not come back
  EXPECT_EQ(s.search_ctrl->GetInsertionPoint(), 1);

  // Ctrl+Delete removes the shown entry; the box shows the one that followed.
  key(GDK_KEY_Delete, kCtrl);
  // Index 0 is kept after c is removed, and it now names b.
  EXPECT_EQ(stored_history(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(box(), "b");
  key(GDK_KEY_Up);
  key(GDK_KEY_Delete, kCtrl);  // the oldest: the box shows the now last
  // Removing a at index 1 leaves one entry, so the index has to fall back to 0, which is b.
  EXPECT_EQ(box(), "b");
  key(GDK_KEY_Delete, kCtrl | kShift);  // the only one: the typed text
  EXPECT_TRUE(stored_history().empty());
  EXPECT_EQ(box(), "typed");
  EXPECT_EQ(s.search_history_index, -1);

  // Not browsing, Ctrl+Delete does nothing: GTK would delete a word.
  s.search_ctrl->ChangeValue(u8("hello world"));
  // The cursor goes before the first word so that GTK's own binding would have something to
  // delete; otherwise unchanged text would prove little.
  s.search_ctrl->SetInsertionPoint(0);
  key(GDK_KEY_Delete, kCtrl);
  EXPECT_EQ(box(), "hello world");
  // With no history Shift+Delete does nothing: GTK would cut the selection.
  s.search_ctrl->SetSelection(0, 5);
  key(GDK_KEY_Delete, kShift);
  EXPECT_EQ(box(), "hello world");
  // Up with no history passes on to the box.
  key(GDK_KEY_Up);
  EXPECT_EQ(box(), "hello world");

  // Shift+Delete asks, then clears the whole history.
  store_history({"x", "y"});
  key(GDK_KEY_Up);
  EXPECT_EQ(box(), "y");
  yes->boxes.clear();
  key(GDK_KEY_Delete, kShift);
  ASSERT_EQ(yes->boxes.size(), 1u);
  EXPECT_EQ(yes->boxes[0], (std::pair<std::string, std::string>{"确定要清除所有搜索历史吗？", "确认"}));
  EXPECT_TRUE(stored_history().empty());
  EXPECT_TRUE(s.search_history.empty());
  // The Up above set this text aside before showing y, and clearing the history puts it back.
  EXPECT_EQ(box(), "hello world");

  // Any other key ends browsing.
  store_history({"p"});
  key(GDK_KEY_Up);
  EXPECT_EQ(s.search_history_index, 0);
  // End is a plain editing key here: pressing it resets the index to -1, so the next Up would
  // start again from the newest entry.
  key(GDK_KEY_End);
  EXPECT_EQ(s.search_history_index, -1);
}

TEST_F(SearchWindow, TheBoxMenuIsOursWithTheHistoryEntries) {
  ASSERT_TRUE(open(false));
  auto& s = shell();
  store_history({"旧", "新"});
  std::vector<std::pair<std::string, bool>> shown;
  // While pick is 0, the hook below records the menu without choosing anything.
  int pick = 0;
  // Takes the place of the real popup, which would wait for a user. It copies each label and
  // enabled state first and then sends the picked command to the menu, so shown describes the menu
  // as it was before the command acted. It captures locals by reference, so it must not run after
  // this test body ends.
  frame->lists().search_list().show_menu = [&](wxMenu& menu) {
    shown.clear();
    for (wxMenuItem* item : menu.GetMenuItems())
      shown.emplace_back(item->IsSeparator() ? "-" : app::to_utf8(item->GetItemLabel()), item->IsEnabled());
    if (pick) {
      wxCommandEvent ev(wxEVT_MENU, pick);
      ev.SetEventObject(&menu);
      menu.ProcessEvent(ev);
    }
  };
  s.search_ctrl->SetFocus();
  // Nothing is being browsed, but this text equals a stored entry, which is enough to enable the
  // item that deletes the current one.
  s.search_ctrl->ChangeValue(u8("新"));
  pump(30);

  // The entry's own menu opens on the popup-menu signal; ours answers it.
  gboolean handled = FALSE;
  g_signal_emit_by_name(s.search_ctrl->GetHandle(), "popup-menu", &handled);
  pump(30);
  // A handled signal tells GTK that a menu was shown, so the entry does not open its own.
  EXPECT_TRUE(handled);
  const std::vector<std::pair<std::string, bool>> expected{
      {"剪切(&T)\tCtrl+X", false}, {"复制(&C)\tCtrl+C", false}, {"-", true},
      {"删除(&D)\tDel", false},    {"全选(&A)\tCtrl+A", true},  {"-", true},
      {"删除当前历史项(&R)\tCtrl+Del", true}, {"清除所有历史(&L)\tShift+Del", true}};
  // The expected list has eight items because paste is left out: whether it is enabled depends on
  // the clipboard, so its label alone is checked.
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown[0], expected[0]);
  EXPECT_EQ(shown[1], expected[1]);
  EXPECT_EQ(shown[2].first, "粘贴(&P)\tCtrl+V");
  // Paste sits at index 2, so later items are shifted by one: expected[2] is compared with
  // shown[3].
  for (size_t i = 2; i < expected.size(); ++i) EXPECT_EQ(shown[i + 1], expected[i]) << i;

  // The current entry, found by the box text, is removed after asking.
  yes->boxes.clear();
  // This id is the item that deletes the current entry, and 907 below is the one that clears them
  // all.
  pick = wxID_HIGHEST + 906;
  wxContextMenuEvent evt(wxEVT_CONTEXT_MENU, s.search_ctrl->GetId());
  frame->lists().on_search_ctrl_context_menu(evt);
  // The first box is the question and the second the notice after deleting; without the yes there
  // would be no notice.
  ASSERT_EQ(yes->boxes.size(), 2u);
  EXPECT_EQ(yes->boxes[0].first, "确定要删除搜索历史「新」吗？");
  EXPECT_EQ(yes->boxes[1], (std::pair<std::string, std::string>{"已删除搜索历史「新」", "提示"}));
  EXPECT_EQ(stored_history(), (std::vector<std::string>{"旧"}));
  EXPECT_EQ(box(), "旧");

  pick = wxID_HIGHEST + 907;
  frame->lists().on_search_ctrl_context_menu(evt);
  EXPECT_EQ(yes->boxes.back(), (std::pair<std::string, std::string>{"已清除所有搜索历史", "提示"}));
  EXPECT_TRUE(stored_history().empty());
  ASSERT_FALSE(shown.empty());
  // Recorded before the clearing ran, when 旧 was still stored and in the box, so the item is
  // enabled.
  EXPECT_EQ(shown[7], (std::pair<std::string, bool>{"删除当前历史项(&R)\tCtrl+Del", true}));
}

}  // namespace
}  // namespace vorlent::testing
