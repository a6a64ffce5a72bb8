// The social paths walked in the real main window against the fake service:
// the context menu chosen by keys (comments, a streamer's follow, the
// download window), the inbox's login checks, and the comment menu's
// like, unlike, delete and the sort order.
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include "accounts/ui/accounts_feature.h"
#include "download/ui/download_config_dialog.h"
#include "download/ui/download_feature.h"
#include "social/ui/comments_dialog.h"
#include "social/ui/message_sessions_dialog.h"
#include "main_paths.h"

namespace vorlent::testing {
namespace {

using app::CommentsDialog;

// Every static text of a window and its children.
void collect_labels(wxWindow* w, std::vector<std::string>& out) {
  // The window's own label comes before those of its children. The labels are appended, so the
  // caller passes an empty vector if it wants this window's alone.
  if (auto* t = dynamic_cast<wxStaticText*>(w)) out.push_back(app::to_utf8(t->GetLabel()));
  for (wxWindow* child : w->GetChildren()) collect_labels(child, out);
}

// A right click on a row of a list, as the pointer gives it.
void right_click_row(app::MainList& list, int row) {
  GtkTreeView* tree = GTK_TREE_VIEW(list.control()->GtkGetTreeView());
  GdkWindow* bin = gtk_tree_view_get_bin_window(tree);
  // A failed ASSERT returns from this helper only; the calling test goes on and then fails at its
  // own waits.
  ASSERT_NE(bin, nullptr);
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle cell;
  // With no column given, GTK sets x to 0 and fills in y and the height, in the coordinates of the
  // bin window. The click below therefore lands 20 pixels in and halfway down the row: y 48 and
  // height 24 give 60.
  gtk_tree_view_get_cell_area(tree, path, nullptr, &cell);
  gtk_tree_path_free(path);
  GdkDisplay* display = gdk_window_get_display(bin);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    ev->button.window = GDK_WINDOW(g_object_ref(bin));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = cell.x + 20;
    ev->button.y = cell.y + cell.height / 2.0;
    ev->button.button = 3;
    // A hand-made event has no device. It is given the seat's pointer, as a real mouse click would
    // be.
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
  pump(60);
}

struct SocialPaths : SocialWindow {
  // Opens the context menu of `row` with the menu key and walks `path`.
  bool menu_key_choose(int row, const std::vector<std::string>& path) {
    bool reached = false;
    // Set up before the key is sent, because an open menu runs its own event loop and must be
    // answered from inside it.
    when_menu(social(), [&reached, path](wxMenu* menu) { reached = choose_by_keys(menu, path); });
    put_cursor(row);
    key(GDK_KEY_Menu);
    // The result stays false when no menu opens within three seconds or when the path cannot be
    // walked to its end.
    pump_until([&] { return reached; }, 3000);
    return reached;
  }
};

TEST_F(SocialPaths, CommentsOpenFromARowByItsAidOrAfterAskingForIt) {
  // The number of views tells the cases apart: 0 when the row brings its own aid, 1 when the bvid
  // must first be looked up. A null window_title selects the error branch, where boxes[0] is only
  // the beginning of the expected message.
  struct Case {
    const char* name;
    Json row;
    Reply view;
    size_t views;              // video-information requests
    const char* window_title;  // nullptr: no window
    const char* oid;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"a row with an aid", {{"title", "有号的视频"}, {"aid", 170001}, {"bvid", "BV1xx411c7mD"}},
       Reply::sample("api.bilibili.com/x/web-interface/view.json"), 0, "评论 - 有号的视频", "170001", {}},
      {"a row with a bvid only", {{"title", "行标题"}, {"bvid", "BV117411r7R1"}},
       Reply::sample("api.bilibili.com/x/web-interface/view.json"), 1, "评论 - 当我给拜年祭的快板加了电音配乐…",
       "85440373", {}},
      {"a bvid the service does not know", {{"title", "行标题"}, {"bvid", "BV117411r7R1"}},
       Reply::envelope(-404, nullptr, "啥都木有"), 1, nullptr, nullptr, {"错误: 获取视频信息失败: "}},
  };
  fake.get("/x/v2/reply", Reply::sample("api.bilibili.com/x/v2/reply.json"));
  ASSERT_TRUE(open(false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log starts empty for each case, so the counts and the [0] lookups below concern this
    // case alone.
    fake.clear_log();
    fake.get("/x/web-interface/view", c.view);
    answers->boxes.clear();
    show_rows("home", {c.row});
    std::string title;
    // The title is copied while the dialog is alive. Escape waits for the first comment request,
    // since the oid check below needs one in the log.
    when_modal<CommentsDialog>([&](CommentsDialog* d) {
      title = app::to_utf8(d->GetTitle());
      pump_until([&] { return fake.count("/x/v2/reply") >= 1; }, 5000);
      press_key(d, GDK_KEY_Escape);
    });
    ASSERT_TRUE(menu_key_choose(0, {"视频信息", "查看评论"}));
    if (c.window_title) {
      // A title that is no longer empty is the sign that the dialog opened and the handler ran.
      ASSERT_TRUE(pump_until([&] { return !title.empty(); }, 8000));
      EXPECT_EQ(title, c.window_title);
      ASSERT_FALSE(fake.requests_to("/x/v2/reply").empty());
      EXPECT_EQ(fake.requests_to("/x/v2/reply")[0].param("oid"), c.oid);
      EXPECT_TRUE(answers->boxes.empty());
    } else {
      ASSERT_TRUE(wait_boxes(1));
      // Gives a second box time to appear before the exact count.
      pump(200);
      ASSERT_EQ(answers->boxes.size(), 1u);
      // rfind from position 0 can match only at the start, so this is a prefix test. The service's
      // own message must then appear somewhere in the same box.
      EXPECT_EQ(boxes_since()[0].rfind(c.boxes[0], 0), 0u) << boxes_since()[0];
      EXPECT_NE(boxes_since()[0].find("啥都木有"), std::string::npos) << boxes_since()[0];
      EXPECT_TRUE(title.empty());
      EXPECT_EQ(fake.count("/x/v2/reply"), 0u);
      stop_pending_timers();
    }
    EXPECT_EQ(fake.count("/x/web-interface/view"), c.views);
    // A row with an aid makes no such request, and its log has no entry 0 to read.
    if (c.views) {
      EXPECT_EQ(fake.requests_to("/x/web-interface/view")[0].param("bvid"), "BV117411r7R1");
      EXPECT_EQ(status(), "就绪");
    }
  }
}

TEST_F(SocialPaths, TheInboxChecksTheLoginBeforeItOpens) {
  Json no_mid = sample_json("api.bilibili.com/x/web-interface/nav.json");
  no_mid["data"].erase("mid");
  struct Case {
    const char* name;
    Reply nav;
    const char* box;
  };
  const Case cases[] = {
      {"the session has ended", Reply::envelope(0, {{"isLogin", false}}), "提示: 请先登录"},
      {"a reply without the user id", Reply::json(no_mid), "错误: 无法获取用户ID"},
      {"the service refuses the query", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"),
       "错误: 获取用户信息失败: 账号未登录"},
  };
  log_in();
  ASSERT_TRUE(open(false));
  // The window is made to believe in a login, and the menu is rebuilt to match, so that the inbox
  // entry exists. What decides each case is then the service's reply to the nav query.
  shell().login.logged_in = true;
  frame->accounts()._update_login_menu_status();
  ASSERT_NE(frame->GetMenuBar()->FindMenuItem(u8("账号(&A)"), u8("私信")), wxNOT_FOUND);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.get("/x/web-interface/nav", c.nav);
    answers->boxes.clear();
    bool inbox = false;
    // The inbox is not expected. Should it open, it is noted and closed at once, so that the test
    // fails at the check below instead of waiting in a modal loop.
    when_modal<app::MessageSessionsDialog>([&](app::MessageSessionsDialog* d) {
      inbox = true;
      d->EndModal(wxID_CANCEL);
    });
    show_rows("home", {{{"title", "一行"}}});
    put_cursor(0);
    key(GDK_KEY_p, kCtrl);
    ASSERT_TRUE(wait_boxes(1));
    pump(200);
    // The whole list is compared, so a second message fails the case as well as a wrong one.
    EXPECT_EQ(boxes_since(), std::vector<std::string>{c.box});
    EXPECT_FALSE(inbox);
    stop_pending_timers();
  }
}

// The sample's comments as the whole of the video's comments: one page, so
// that no page is appended by itself while a test acts.
Json one_comment_page() {
  Json page = sample_json("api.bilibili.com/x/v2/reply.json");
  page["data"]["page"]["count"] = page["data"]["replies"].size();
  return page;
}

// The comment window over the main window, its first page loaded.
struct CommentMenu : SocialPaths {
  CommentsDialog* dlg = nullptr;
  std::vector<int> answers_given;
  // The id of the entry to choose from the next comment menu; a test sets it before the click.
  int answer = wxID_NONE;

  void open_comments(const Json& page) {
    fake.get("/x/v2/reply", Reply::json(page));
    ASSERT_TRUE(open(false));
    // The bili_jct value is what the tests later expect as the csrf field of a post.
    shell().client->set_cookies_from_dict({{"SESSDATA", "sess"}, {"bili_jct", "jct42"}});
    dlg = new CommentsDialog(frame, shell(), 170001, "视频");
    // Stands in for the popup menu. The wanted id is returned only if the menu really holds it;
    // otherwise wxID_NONE is recorded and returned, so a missing entry cannot be chosen.
    dlg->choose_from_menu = [this](wxMenu& menu) {
      answers_given.push_back(menu.FindItem(answer) ? answer : wxID_NONE);
      return answers_given.back();
    };
    dlg->Show();
    focus_window(dlg);
    ASSERT_TRUE(idle());
  }
  // An empty list never counts as idle, so the page served must hold at least one comment.
  bool idle() { return pump_until([&] { return !dlg->busy() && dlg->list().row_count() > 0; }, 5000); }
  void TearDown() override {
    // The dialog is a child of the main window and goes first. Destroy on a top-level window only
    // schedules the deletion, and the pump lets it happen before the base class tears down the
    // rest. The pointer is still null if the main window failed to open.
    if (dlg) dlg->Destroy();
    pump(50);
    SocialPaths::TearDown();
  }
};

TEST_F(CommentMenu, LikeUnlikeAndDeleteReloadTheShownPage) {
  Json page = one_comment_page();
  const Json first = page["data"]["replies"][0];
  // The first comment is the user's own.
  Json own_nav = sample_json("api.bilibili.com/x/web-interface/nav.json");
  own_nav["data"]["mid"] = first["member"]["mid"];
  struct Case {
    int id;
    const char* path;
    const char* action;  // the form's "action", or nullptr
    std::vector<std::string> boxes;
  };
  // The fake serves the same page after every action, so row 0 is the same comment in all three
  // cases, even after the others have acted on it.
  const Case cases[] = {
      {CommentsDialog::ID_LIKE, "/x/v2/reply/action", "1", {"成功: 点赞成功"}},
      {CommentsDialog::ID_UNLIKE, "/x/v2/reply/action", "0", {"成功: 取消点赞成功"}},
      {CommentsDialog::ID_DELETE, "/x/v2/reply/del", nullptr,
       {"确认删除: 确定要删除这条评论吗?删除后无法恢复!", "成功: 删除成功"}},
  };
  fake.post("/x/v2/reply/action", Reply::sample("api.bilibili.com/x/v2/reply/action.json"));
  fake.post("/x/v2/reply/del", Reply::sample("api.bilibili.com/x/v2/reply/del.json"));
  fake.get("/x/web-interface/nav", Reply::json(own_nav));
  // Deleting asks first, and this answers its question with yes.
  answers->answer_yes = true;
  open_comments(page);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    answers->boxes.clear();
    answer = c.id;
    // The log is not cleared between cases, so each compares with the counts from before its
    // click. Like and unlike post to the same path: posts is 0 before the first and 1 before the
    // second.
    const size_t pages = fake.count("/x/v2/reply");
    const size_t posts = fake.count(c.path);
    dlg->list().select(0);
    dlg->list().focus_row(0);
    // The comment menu as the pointer opens it.
    right_click_row(dlg->list(), 0);
    ASSERT_TRUE(pump_until([&] { return fake.count(c.path) == posts + 1; }, 5000));
    // Waits for the reload that follows the post and for the dialog to be free again, so the next
    // case does not click into a running load.
    ASSERT_TRUE(pump_until([&] { return fake.count("/x/v2/reply") == pages + 1 && !dlg->busy(); }, 5000));
    EXPECT_EQ(answers_given.back(), c.id) << "the entry was offered";
    EXPECT_EQ(boxes_since(), c.boxes);
    auto post = fake.requests_to(c.path).back();
    EXPECT_EQ(post.param("oid"), "170001");
    EXPECT_EQ(post.param("type"), "1");
    // dump() writes a JSON number as its plain digits, the form in which the request carries it.
    EXPECT_EQ(post.param("rpid"), first["rpid"].dump());
    EXPECT_EQ(post.param("csrf"), "jct42");
    if (c.action) {
      EXPECT_EQ(post.param("action"), c.action);
    }
    // The page last loaded, in place of the list.
    EXPECT_EQ(fake.requests_to("/x/v2/reply").back().param("pn"), "1");
  }
}

TEST_F(CommentMenu, ChangingTheSortLoadsPageOneInTheNewOrder) {
  open_comments(one_comment_page());
  EXPECT_EQ(fake.requests_to("/x/v2/reply")[0].param("sort"), "1");
  struct Case {
    unsigned key;
    int selection;
    const char* sort;
  };
  // The position in the choice is not the number sent: the first entry sends 1, the second 0 and
  // the third 2. Each case starts where the last one stopped, moving through positions 0, 1, 2 and
  // 1, so their order matters.
  const Case cases[] = {{GDK_KEY_Down, 1, "0"}, {GDK_KEY_Down, 2, "2"}, {GDK_KEY_Up, 1, "0"}};
  // Tab from the list reaches the sort choice, and the arrow keys below act on whatever has the
  // focus.
  dlg->list().set_focus();
  press_key(dlg, GDK_KEY_Tab);
  pump(60);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort);
    const size_t pages = fake.count("/x/v2/reply");
    press_key(dlg, c.key);
    ASSERT_TRUE(pump_until([&] { return fake.count("/x/v2/reply") == pages + 1 && !dlg->busy(); }, 5000));
    EXPECT_EQ(dlg->sort_choice()->GetSelection(), c.selection);
    auto asked = fake.requests_to("/x/v2/reply").back();
    EXPECT_EQ(asked.param("sort"), c.sort);
    EXPECT_EQ(asked.param("pn"), "1");
  }
}

TEST_F(SocialPaths, AStreamerIsFollowedFromALiveRow) {
  fake.post("/x/relation/modify", Reply::sample("api.bilibili.com/x/relation/modify.json"));
  ASSERT_TRUE(open(false));
  shell().client->set_cookies_from_dict({{"SESSDATA", "sess"}, {"bili_jct", "jct42"}});
  answers->answer_yes = true;
  // The room id and the user id differ on purpose of the check below: fid must be the uid 99, not
  // the room 6.
  show_rows("live", {{{"item_type", "live_room"}, {"room_id", 6}, {"uid", 99}, {"uname", "电台主播"}, {"title", "深夜电台"}}});
  ASSERT_TRUE(menu_key_choose(0, {"主播", "关注主播"}));
  // Two boxes are due, the question and then the result; both name the streamer and not the title
  // of the room.
  ASSERT_TRUE(wait_boxes(2));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"关注主播: 确定要关注：电台主播 吗？", "关注成功: 已关注 电台主播"}));
  auto req = fake.requests_to("/x/relation/modify");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].param("fid"), "99");
  EXPECT_EQ(req[0].param("act"), "1");
  // Following leaves the live list as it was, with its one row and its mode.
  EXPECT_EQ(shell().results.size(), 1u);
  EXPECT_EQ(shell().mode, "live");
}

TEST_F(SocialPaths, TheDownloadEntryOpensTheDownloadWindow) {
  fake.with_wbi_keys();
  fake.get("/x/web-interface/view", Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  fake.get("/x/player/wbi/playurl", Reply::sample("api.bilibili.com/x/player/wbi/playurl.dash.json"));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "要下载的视频"}, {"bvid", "BV117411r7R1"}, {"aid", 85440373}}});
  std::string title;
  std::vector<std::string> labels;
  int qualities = 0;
  // Title, labels and quality count are read while the dialog exists; the checks after it use only
  // these copies. Escape then cancels the download.
  when_modal<download::DownloadConfigDialog>([&](download::DownloadConfigDialog* d) {
    title = app::to_utf8(d->GetTitle());
    collect_labels(d, labels);
    qualities = static_cast<int>(d->video_list()->GetCount());
    press_key(d, GDK_KEY_Escape);
  });
  // The submenu and the entry inside it have the same name, hence the repeated step.
  ASSERT_TRUE(menu_key_choose(0, {"下载", "下载"}));
  ASSERT_TRUE(pump_until([&] { return !title.empty(); }, 8000));
  EXPECT_EQ(title, "下载设置");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "视频: 要下载的视频"), labels.end());
  EXPECT_GT(qualities, 0);
  auto asked = fake.requests_to("/x/player/wbi/playurl");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].param("bvid"), "BV117411r7R1");
  // Cancelled: nothing starts.
  pump(300);
  EXPECT_EQ(frame->download().last_progress_window(), nullptr);
  // asked was taken before the pause, so an equal count means no further stream query followed the
  // cancel.
  EXPECT_EQ(fake.count("/x/player/wbi/playurl"), asked.size());
}

}  // namespace
}  // namespace vorlent::testing
