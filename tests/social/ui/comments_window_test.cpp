// The comments window under Xvfb against the fake service.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "platform/ui/accessible_name.h"
#include "social/ui/comments_dialog.h"
#include "social/ui/social_window.h"
#include "support/drawn_columns.h"
#include "support/recorded_speech.h"

namespace vorlent::testing {
namespace {

using app::CommentsDialog;

// Page requests for top-level comments carry their number in "pn"; thread requests name the opened
// comment in "root". The handlers and the request checks below read these two.
const char* kReply = "/x/v2/reply";
const char* kReplies = "/x/v2/reply/reply";
const char* kAdd = "/x/v2/reply/add";

// Top-level page `pn` of `total` comments; comment rpid = pn * 100 + i,
// each with `replies` replies.
Json comment_page(int pn, std::int64_t total, int replies = 0) {
  Json list = Json::array();
  // Index of the page's first comment over the whole list: pages hold 20, so with a total of 21
  // page 2 starts at 20 and holds one entry, rpid 200, "评论20". A page past the end has an empty
  // list but still reports the full total.
  std::int64_t first = (pn - 1) * 20;
  for (std::int64_t i = first; i < std::min<std::int64_t>(total, first + 20); ++i)
    list.push_back({{"rpid", pn * 100 + (i - first)},
                    {"root", 0},
                    {"member", {{"uname", "用户" + std::to_string(i)}, {"mid", 1000 + i}}},
                    {"content", {{"message", "评论" + std::to_string(i)}}},
                    {"count", replies},
                    {"like", i},
                    {"ctime", 1646205507}});
  return {{"code", 0}, {"data", {{"page", {{"num", pn}, {"count", total}}}, {"replies", list}}}};
}

// Replies are registered before open_comments(), because the window asks for its first page on its
// own. Tests then wait with idle() before they look at rows or status.
struct CommentsWindow : SocialWindow {
  CommentsDialog* dlg = nullptr;

  void serve_comments(std::int64_t total, int replies = 0, int delay_ms = 0) {
    // The handler answers requests long after this call has returned, so total, replies and
    // delay_ms are captured by copy.
    fake.on("GET", "api.bilibili.com", kReply, [=](const LoggedRequest& r) {
      Reply reply = Reply::json(comment_page(std::stoi(r.param("pn")), total, replies));
      reply.delay = std::chrono::milliseconds(delay_ms);
      return reply;
    });
  }
  CommentsDialog* open_comments() {
    open(false);
    dlg = new CommentsDialog(frame, shell(), 170001, "视频");
    dlg->Show();
    focus(dlg);
    return dlg;
  }
  // False after 5 s of work still going on, so callers assert it. It covers only the load under
  // way: the fill timer may start another one later, which is why some tests pump and wait again.
  bool idle() {
    return pump_until([&] { return !dlg->busy(); }, 5000);
  }
  // Destroy() on a top-level window only queues the deletion; pumping lets it happen before the
  // base fixture takes down the rest. A test that destroys the window itself must set dlg to null,
  // or it would be destroyed twice.
  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(50);
    SocialWindow::TearDown();
  }
  // Page numbers in the order they were asked for, repeats included, so one comparison shows both
  // a duplicate and a wrong order. The log runs from the last clear_log().
  std::vector<std::string> pages_requested() {
    std::vector<std::string> out;
    for (auto& r : fake.requests_to(kReply)) out.push_back(r.param("pn"));
    return out;
  }
};

// A menu's entries as read, "-" for a separator.
std::vector<std::string> menu_labels(wxMenu& menu) {
  std::vector<std::string> labels;
  // GetItemLabelText() leaves out mnemonics and accelerators, so the labels compare as plain
  // words.
  for (auto* item : menu.GetMenuItems())
    labels.push_back(item->IsSeparator() ? "-" : to_utf8(item->GetItemLabelText()));
  return labels;
}

TEST_F(CommentsWindow, PagingStatusForTotals) {
  struct Case {
    std::int64_t total;
    std::string status;
  } cases[] = {{0, "共 0 条评论"}, {20, "共 20 条评论"}, {21, "共 21 条评论 [PageDown加载更多]"}};
  for (const auto& c : cases) {
    // pages_requested() reads the whole log; without clearing it, the "1" of an earlier total
    // would be counted again.
    fake.clear_log();
    serve_comments(c.total);
    open_comments();
    // Tall enough for 21 rows: the end-of-list check sees the end at once.
    dlg->SetSize(900, 1000);
    ASSERT_TRUE(idle());
    // The first page's status, or the last append when the timer went on.
    pump(700);
    // The timer may have started a load during the pump, so the window has to come to rest a
    // second time before its rows are counted.
    ASSERT_TRUE(idle());
    if (c.total <= 20) {
      EXPECT_EQ(dlg->status_text(), c.status);
      EXPECT_EQ(pages_requested(), std::vector<std::string>{"1"}) << c.total;
    } else {
      // 21 rows fit the window: the timer appends the last page by itself.
      EXPECT_EQ(dlg->status_text(), "已加载 21/21 条评论 [已全部加载]");
      EXPECT_EQ(pages_requested(), (std::vector<std::string>{"1", "2"}));
    }
    EXPECT_EQ(dlg->list().row_count(), static_cast<int>(c.total));
    // The next round opens a main window and a comments window of its own. Clearing dlg also keeps
    // TearDown() from destroying this one again after the last round.
    dlg->Destroy();
    dlg = nullptr;
    frame->Close(true);
    pump(100);
    frame = nullptr;
  }
}

// The reader hears the count once on opening; the pages that come only to
// fill the view are shown in the status but not said. A page asked for with
// PageDown is said once it is in.
TEST_F(CommentsWindow, OpeningSaysTheCountOnceAndNotThePagesThatFillTheView) {
  // Created before the window, so that what is said while it opens is counted too.
  RecordedSpeech speech;
  serve_comments(60971);
  open_comments();
  dlg->SetSize(900, 1000);
  // The view counts as filled when more than three rows remain below it. With 36 rows in view from
  // the top, 20 loaded rows are too few (36 < 17 fails) and 40 are enough (36 < 37).
  auto filled = [&] {
    auto& l = dlg->list();
    return !dlg->busy() && l.row_count() > 0 &&
           l.top_row() + l.control()->GetCountPerPage() < l.row_count() - 3;
  };
  ASSERT_TRUE(pump_until(filled, 15000));
  // The first page and at least one that filled the view.
  ASSERT_GE(pages_requested().size(), 2u);
  // How many pages fill the view depends on the row height, so the count is read here and the
  // expected texts are built from it: 40 rows would give "已加载 40/60971".
  const int rows = dlg->list().row_count();
  EXPECT_EQ(dlg->status_text(), "已加载 " + std::to_string(rows) + "/60971 条评论 [PageDown加载更多]");
  EXPECT_EQ(speech.count("共 60971 条评论 [PageDown加载更多]"), 1);
  // rfind with position 0 looks only at the start of the text, so a result other than 0 means the
  // text does not begin with that prefix.
  for (const auto& t : speech.texts()) {
    EXPECT_NE(t.rfind("加载第 ", 0), 0u) << t;
    EXPECT_NE(t.rfind("已加载 ", 0), 0u) << t;
  }

  dlg->list().set_focus();
  press(dlg, GDK_KEY_Page_Down);
  // One PageDown brings exactly one page of 20, and the new status is both shown and said.
  ASSERT_TRUE(pump_until([&] { return dlg->list().row_count() == rows + 20 && !dlg->busy(); }, 5000));
  const std::string appended = "已加载 " + std::to_string(rows + 20) + "/60971 条评论 [PageDown加载更多]";
  EXPECT_EQ(dlg->status_text(), appended);
  EXPECT_EQ(speech.count(appended), 1);
  EXPECT_EQ(speech.count("共 60971 条评论 [PageDown加载更多]"), 1);
}

TEST_F(CommentsWindow, NoPageIsRequestedTwiceWhileTimerAndPageDownRace) {
  // 81 comments make five pages, four of 20 and one with a single comment. The 150 ms delay keeps
  // each request open long enough for key presses and the timer to fall into it.
  serve_comments(81, 0, 150);
  open_comments();
  dlg->SetSize(900, 300);
  ASSERT_TRUE(idle());
  // Far more presses than pages, so many arrive during a load and must not start another. The
  // bound of 60 ends the loop even if the rows stop coming.
  for (int i = 0; i < 60 && dlg->list().row_count() < 81; ++i) {
    dlg->list().set_focus();
    press(dlg, GDK_KEY_Page_Down);
  }
  // The result is not asserted, so that on a timeout the checks below still report the rows and
  // pages actually reached.
  pump_until([&] { return dlg->list().row_count() == 81 && !dlg->busy(); }, 8000);
  EXPECT_EQ(dlg->list().row_count(), 81);
  EXPECT_EQ(pages_requested(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(dlg->status_text(), "已加载 81/81 条评论 [已全部加载]");
  // PageUp loads page 1 alone.
  fake.clear_log();
  dlg->list().set_focus();
  press(dlg, GDK_KEY_Page_Up);
  ASSERT_TRUE(idle());
  ASSERT_FALSE(pages_requested().empty());
  // Only the first request is compared, since the fill timer may go on to page 2 by itself. The
  // status is compared by its start because the PageDown hint may follow the count.
  EXPECT_EQ(pages_requested().front(), "1");
  EXPECT_EQ(dlg->status_text().rfind("共 81 条评论", 0), 0u);
}

// Goes two levels down and back up. Each level must come back with its rows, its selected row and
// its list name.
TEST_F(CommentsWindow, ThreadsOpenWithEnterAndBackspaceRestoresEachLevel) {
  serve_comments(20, 3);
  fake.on("GET", "api.bilibili.com", kReplies, [](const LoggedRequest& r) {
    std::int64_t root = std::stoll(r.param("root"));
    Json list = Json::array();
    // A reply's rpid is its root times ten plus its index, so the texts tell which thread is
    // shown: row 2 of page 1 is rpid 102, its second reply is 1021, and that one's thread starts
    // with "回复1021-0".
    for (int i = 0; i < 4; ++i)
      list.push_back({{"rpid", root * 10 + i}, {"root", root}, {"member", {{"uname", "回复者"}}},
                      {"content", {{"message", "回复" + std::to_string(root) + "-" + std::to_string(i)}}},
                      {"count", 2}});
    return Reply::json({{"code", 0}, {"data", {{"page", {{"count", 4}}}, {"replies", list}}}});
  });
  open_comments();
  ASSERT_TRUE(idle());
  dlg->list().select(2);
  dlg->list().focus_row(2);
  dlg->list().set_focus();
  press(dlg, GDK_KEY_Return);
  ASSERT_TRUE(idle());
  EXPECT_EQ(to_utf8(dlg->list().text(0, 1)), "回复102-0");
  EXPECT_EQ(dlg->status_text(), "楼中楼: 第 1/1 页, 共 4 条回复");
  // The thread's list is named as the thread, by its count.
  EXPECT_EQ(to_utf8(platform::accessible_name(dlg->list().control())), "共 4 条回复");
  dlg->list().select(1);
  dlg->list().set_focus();
  press(dlg, GDK_KEY_Return);
  ASSERT_TRUE(idle());
  EXPECT_EQ(to_utf8(dlg->list().text(0, 1)), "回复1021-0");
  EXPECT_EQ(dlg->depth(), 2u);

  // Going back must use what the window kept of each level. The number of requests is compared
  // again after both steps, so a reload would show.
  size_t requests = fake.requests().size();
  dlg->list().set_focus();
  press(dlg, GDK_KEY_BackSpace);
  EXPECT_EQ(to_utf8(dlg->list().text(0, 1)), "回复102-0");
  EXPECT_EQ(dlg->list().selected_index(), 1);
  // A level that is returned to has a status of its own, not the "第 1/1 页" text it had when it was
  // loaded.
  EXPECT_EQ(dlg->status_text(), "楼中楼回复 - 共 4 条");
  EXPECT_EQ(to_utf8(platform::accessible_name(dlg->list().control())), "共 4 条回复");
  press(dlg, GDK_KEY_BackSpace);
  EXPECT_EQ(dlg->list().row_count(), 20);
  EXPECT_EQ(to_utf8(platform::accessible_name(dlg->list().control())), "评论列表");
  EXPECT_EQ(to_utf8(dlg->list().text(0, 1)), "评论0");
  // Row 2 is the one the thread was opened from, so the user continues where they left the list.
  EXPECT_EQ(dlg->list().selected_index(), 2);
  EXPECT_EQ(dlg->current_page(), 1);
  EXPECT_EQ(dlg->status_text(), "第 1/1 页, 共 20 条评论");
  EXPECT_EQ(fake.requests().size(), requests);
  EXPECT_TRUE(dlg->IsShown());
  // At the top level there is nothing to go back to, and the same key closes the window.
  press(dlg, GDK_KEY_BackSpace);
  EXPECT_FALSE(dlg->IsShown());
}

// At the window's own size every column is seen whole, 时间 at the right
// edge included: what was said takes the room the others leave, also in a
// thread and back.
TEST_F(CommentsWindow, EveryColumnFitsTheWindowOnEachLevel) {
  serve_comments(20, 3);
  fake.get(kReplies, Reply::json({{"code", 0},
                                  {"data", {{"page", {{"count", 1}}},
                                            {"replies", {{{"rpid", 9}, {"root", 100}, {"content", {{"message", "回复"}}}}}}}}}));
  open_comments();
  ASSERT_TRUE(idle());
  auto& list = dlg->list();
  // Column 1, the text, is the one that stretches, and column 5, the time, keeps 140. The widths
  // are waited for because they may settle only after a layout pass. The message after << is
  // computed only when the expectation fails.
  auto fits = [&] {
    EXPECT_TRUE(pump_until([&] { return bool(columns_fill_the_room(list, 1)); }, 5000))
        << columns_fill_the_room(list, 1).message();
    int right = 0;
    for (int c = 0; c < list.column_count(); ++c) right += drawn_width(list, c);
    EXPECT_LE(right, list_room(list));
    EXPECT_EQ(drawn_width(list, 5), 140);
  };
  fits();
  list.select(0);
  list.focus_row(0);
  list.set_focus();
  press(dlg, GDK_KEY_Return);
  ASSERT_TRUE(idle());
  ASSERT_EQ(to_utf8(list.text(0, 1)), "回复");
  fits();
  press(dlg, GDK_KEY_BackSpace);
  ASSERT_EQ(list.row_count(), 20);
  fits();
}

// Follows one reply from the thread's menu to the posted request and the reload, with the
// logged-in user made the author of the first row.
TEST_F(CommentsWindow, ThreadReplyAndTheOwnCommentMenu) {
  fake.get(kReply, Reply::json(comment_page(1, 2, 3)));
  Json thread = sample_json("api.bilibili.com/x/v2/reply/reply.json");
  fake.get(kReplies, Reply::json(thread));
  fake.post(kAdd, Reply::sample("api.bilibili.com/x/v2/reply/add.json"));
  open_comments();
  log_in();
  ASSERT_TRUE(idle());
  dlg->list().select(0);
  dlg->on_load_replies();
  ASSERT_TRUE(idle());
  ASSERT_EQ(dlg->list().row_count(), 5);

  // The reply's author is 172604528; the nav sample's user is 293793435.
  Json own_nav = sample_json("api.bilibili.com/x/web-interface/nav.json");
  // The user gets the mid of the thread's first author, so row 0 is their own comment and row 1 is
  // someone else's. Only the first menu may then offer "删除评论".
  own_nav["data"]["mid"] = thread["data"]["replies"][0]["member"]["mid"];
  fake.get(kNav, Reply::json(own_nav));
  std::vector<std::vector<std::string>> menus;
  int answer = wxID_NONE;
  // Takes the place of the popup: it records the entries and returns the id to run, wxID_NONE for
  // no choice. answer is captured by reference, so setting it later decides what the following
  // menus run.
  dlg->choose_from_menu = [&](wxMenu& menu) {
    menus.push_back(menu_labels(menu));
    return answer;
  };
  dlg->list().select(0);
  dlg->on_context_menu();
  ASSERT_TRUE(pump_until([&] { return menus.size() == 1; }));
  EXPECT_EQ(menus[0], (std::vector<std::string>{"点赞", "取消点赞", "-", "回复", "-", "删除评论"}));
  dlg->list().select(1);
  dlg->on_context_menu();
  ASSERT_TRUE(pump_until([&] { return menus.size() == 2; }));
  EXPECT_EQ(menus[1], (std::vector<std::string>{"点赞", "取消点赞", "-", "回复"}));

  // "回复" on the first reply: the thread's root, the reply as parent.
  answer = CommentsDialog::ID_REPLY;
  // The spaces around the text must be gone from the posted message, which is checked as "同意".
  dialogs->text_answer = u8("  同意  ");
  dlg->list().select(0);
  dlg->on_context_menu();
  ASSERT_TRUE(pump_until([&] { return fake.count(kAdd) == 1; }));
  auto post = fake.requests_to(kAdd)[0];
  // The ids are numbers in the sample and text in the request; dump() turns them into the same
  // digits.
  EXPECT_EQ(post.param("root"), thread["data"]["replies"][0]["root"].dump());
  EXPECT_EQ(post.param("parent"), thread["data"]["replies"][0]["rpid"].dump());
  EXPECT_EQ(post.param("message"), "同意");
  ASSERT_TRUE(pump_until([&] { return has_box("回复成功"); }));
  // The thread's first page is loaded again; the window stays in it.
  ASSERT_TRUE(pump_until([&] { return fake.count(kReplies) == 2 && !dlg->busy(); }));
  EXPECT_EQ(dlg->depth(), 1u);
  // An empty reply sends nothing.
  dialogs->text_answer = u8("   ");
  // answer still holds ID_REPLY, so this menu runs the reply again, now with only spaces as its
  // text. The count of posts must stay at the one sent before.
  dlg->on_context_menu();
  ASSERT_TRUE(pump_until([&] { return has_box("回复内容不能为空"); }));
  EXPECT_EQ(fake.count(kAdd), 1u);
}

// The comment menu from the keyboard: the Menu key and Shift+F10 on a
// comment, as a right click; nothing without a selected comment.
TEST_F(CommentsWindow, MenuKeyAndShiftF10OpenTheCommentMenu) {
  serve_comments(3);
  fake.post("/x/v2/reply/action", Reply::envelope(0, nullptr));
  open_comments();
  log_in();
  ASSERT_TRUE(idle());
  std::vector<std::vector<std::string>> menus;
  int answer = wxID_NONE;
  dlg->choose_from_menu = [&](wxMenu& menu) {
    menus.push_back(menu_labels(menu));
    return answer;
  };
  // No "删除评论" here: the authors have mids 1000 to 1002, none of them the logged-in user.
  const std::vector<std::string> others = {"点赞", "取消点赞", "-", "回复"};
  dlg->list().set_focus();
  dlg->list().select(1);
  pump(50);
  press(dlg, GDK_KEY_Menu);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 1; }));
  EXPECT_EQ(menus[0], others);
  // Shift+F10 and the menu's "点赞": the like goes to the selected comment.
  answer = CommentsDialog::ID_LIKE;
  press(dlg, GDK_KEY_F10, kShift);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 2; }));
  EXPECT_EQ(menus[1], others);
  ASSERT_TRUE(pump_until([&] { return fake.count("/x/v2/reply/action") == 1; }));
  // Row 1 of page 1 has rpid 1 * 100 + 1 = 101, so the like went to the selected row and not to
  // the first one.
  EXPECT_EQ(fake.requests_to("/x/v2/reply/action")[0].param("rpid"), "101");
  EXPECT_EQ(fake.requests_to("/x/v2/reply/action")[0].param("action"), "1");
  ASSERT_TRUE(idle());

  answer = wxID_NONE;
  dlg->list().set_focus();
  dlg->list().unselect_all();
  pump(50);
  press(dlg, GDK_KEY_Menu);
  press(dlg, GDK_KEY_F10, kShift);
  // Time for a menu to appear if one were coming; the count must still be the two from before.
  pump(300);
  EXPECT_EQ(menus.size(), 2u);
}

TEST_F(CommentsWindow, EmotesStaticAtTheCaretAnimatedPosted) {
  serve_comments(3);
  fake.post(kAdd, Reply::sample("api.bilibili.com/x/v2/reply/add.json"));
  open_comments();
  log_in();
  ASSERT_TRUE(idle());
  dlg->input()->ChangeValue(u8("前后"));
  // The caret stands between the two characters. "[微笑]" is four characters long, so after the
  // insertion it has moved from 1 to 5, behind the emote.
  dlg->input()->SetInsertionPoint(1);
  dlg->pick_emote = [] { return app::PickedEmote{"[微笑]", false}; };
  dlg->on_emote();
  EXPECT_EQ(to_utf8(dlg->input()->GetValue()), "前[微笑]后");
  EXPECT_EQ(dlg->input()->GetInsertionPoint(), 5);
  EXPECT_EQ(fake.count(kAdd), 0u);

  // An animated emote is posted at once as a comment of its own, without a root. The draft in the
  // input is not part of it and is still there at the end of the test.
  dlg->pick_emote = [] { return app::PickedEmote{"[热词系列_知识增加]", true}; };
  dlg->on_emote();
  ASSERT_TRUE(pump_until([&] { return has_box("发送表情成功"); }));
  ASSERT_EQ(fake.count(kAdd), 1u);
  EXPECT_EQ(fake.requests_to(kAdd)[0].param("message"), "[热词系列_知识增加]");
  EXPECT_FALSE(fake.requests_to(kAdd)[0].has_param("root"));
  // Page 1 again.
  ASSERT_TRUE(pump_until([&] { return fake.count(kReply) >= 2; }));
  // Cancelling the picker changes nothing.
  dlg->pick_emote = [] { return std::optional<app::PickedEmote>(); };
  dlg->on_emote();
  EXPECT_EQ(to_utf8(dlg->input()->GetValue()), "前[微笑]后");
}

TEST_F(CommentsWindow, SendFailuresFilterTheBoxAndReenableTheButton) {
  serve_comments(3);
  open_comments();
  log_in();
  ASSERT_TRUE(idle());
  // A network failure is told in the status alone, while the service's own code 12016 further down
  // also brings a box.
  fake.post(kAdd, Reply::json({{"code", 99999}, {"message", "connection lost upstream"}}));
  dlg->input()->ChangeValue(u8("你好"));
  dlg->on_send();
  // No events have run since on_send(), so the button must be disabled within the call itself.
  // That closes the gap in which a second click could post the same text again.
  EXPECT_FALSE(dlg->send_button()->IsEnabled());
  ASSERT_TRUE(pump_until([&] { return dlg->send_button()->IsEnabled(); }));
  pump(50);
  EXPECT_EQ(dlg->status_text().rfind("发表评论失败: ", 0), 0u);
  EXPECT_TRUE(dialogs->boxes.empty());

  fake.post(kAdd, Reply::json({{"code", 12016}, {"message", "x"}}));
  // The input is not filled again: the draft has to survive the failure, or this call would stop
  // at the box for an empty comment.
  dlg->on_send();
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }));
  EXPECT_EQ(dialogs->boxes[0].first.rfind("发表评论失败: ", 0), 0u);
  EXPECT_TRUE(dlg->send_button()->IsEnabled());

  dlg->input()->ChangeValue(u8("   "));
  dlg->on_send();
  EXPECT_TRUE(has_box("请输入评论内容"));
}

// A box that, while it is open, lets more of the program run (as a real
// modal box's own event loop does).
struct NestedBoxDialogs : RecordingDialogs {
  std::function<void()> while_open;
  void message(wxWindow* w, const wxString& text, const wxString& title, app::BoxKind k) override {
    RecordingDialogs::message(w, text, title, k);
    // Taken out and cleared before it is called, so it runs for one box only. A second box opened
    // from inside it would otherwise start it again, and a moved-from function has no defined
    // content to test.
    if (auto f = std::move(while_open)) {
      while_open = nullptr;
      f();
    }
  }
};

TEST_F(CommentsWindow, OnlyOneErrorBoxAtATime) {
  auto nested = std::make_shared<NestedBoxDialogs>();
  dialogs = nested;
  fake.get(kReply, Reply::json({{"code", 12002}, {"message", "评论区已关闭"}}));
  bool second_done = false;
  // Runs inside the first failure's box. A second load fails meanwhile, and the window must notice
  // the open box and put the new error only in the status.
  nested->while_open = [&] {
    EXPECT_TRUE(dlg->error_box_open());
    fake.get(kReply, Reply::json({{"code", -404}, {"message", "x"}}));
    dlg->load_page(1);
    second_done = pump_until([&] { return !dlg->busy(); });
    pump(100);
  };
  open_comments();
  ASSERT_TRUE(pump_until([&] { return second_done; }, 6000));
  pump(100);
  // The second failure changed only the status.
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].second, "错误");
  // The one box is about the first failure, code 12002, while the status already tells of the
  // second: "评论对象不存在" is the text for -404.
  EXPECT_NE(dialogs->boxes[0].first.find("加载评论失败: "), std::string::npos);
  EXPECT_NE(dlg->status_text().find("评论加载失败: "), std::string::npos);
  EXPECT_NE(dlg->status_text().find("评论对象不存在"), std::string::npos);
  EXPECT_FALSE(dlg->error_box_open());
  // Once closed, the next failure shows a box again.
  dlg->load_page(1);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() == 2; }));
}

}  // namespace
}  // namespace vorlent::testing
