// The real main window under Xvfb, against the fake service, driven by key
// presses that go through GTK.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/app.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <atomic>
#include <thread>

#include "accounts/cookie_manager.h"
#include "accounts/ui/accounts_feature.h"
#include "app/main_window.h"
#include "common/before_exit.h"
#include "service/bili_api.h"
#include "ui/text.h"
#include "support/drawn_columns.h"
#include "support/gui_keys.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/menu_bar_mode.h"
#include "platform/tolk_reader.h"
#include "support/fake_service.h"

using namespace vorlent;
using namespace vorlent::app;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;

namespace {

struct RecordingDialogs : Dialogs {
  std::vector<std::pair<std::string, std::string>> boxes;
  bool answer = false;
  void message(wxWindow*, const wxString& text, const wxString& title, BoxKind) override {
    boxes.emplace_back(to_utf8(text), to_utf8(title));
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    boxes.emplace_back(to_utf8(text), to_utf8(title));
    return answer;
  }
};

const char* kNav = "/x/web-interface/nav";

struct Window : ::testing::Test {
  FakeService fake;
  FakeRuntime rt;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  MainFrame* frame = nullptr;

  static void SetUpTestSuite() {
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
    platform::cleanup_tolk();
  }

  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(settings::data_folder(), ec);
  }

  MainFrame* open(Reply nav = Reply::sample("api.bilibili.com/x/web-interface/nav.error.json")) {
    fake.get(kNav, nav);
    MainFrame::Options o;
    auto config = fake.config();
    auto runtime = rt.runtime();
    o.make_client = [config, runtime] {
      return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, runtime, config);
    };
    o.dialogs = dialogs;
    o.load_home = false;  // the home feed has tests of its own
    frame = create_main_window(o);
    if (frame) {
      frame->Show();
      vorlent::testing::pump(200);
    }
    return frame;
  }

  void TearDown() override {
    if (frame) {
      frame->Close(true);
      vorlent::testing::pump(100);
    }
    // The close's save touches no later case's files.
    wait_for_work_before_exit();
  }

  void add_rows(int n) {
    auto& s = frame->shell();
    for (int i = 0; i < n; ++i) {
      s.results.push_back({{"bvid", "BV1xx" + std::to_string(i)}, {"title", "视频" + std::to_string(i)}});
      s.list->append_row({u8("视频") + std::to_string(i), u8("作者"), "2024-01-01", "3:00"});
    }
  }

  std::string key_output(unsigned keyval, int mods, wxWindow* focus) {
    focus->SetFocus();
    vorlent::testing::pump(50);
    ::testing::internal::CaptureStdout();
    vorlent::testing::press_key(frame, keyval, mods);
    vorlent::testing::pump(100);
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<std::string> account_menu_labels() {
    std::vector<std::string> out;
    for (auto* item : frame->shell().login_menu->GetMenuItems())
      out.push_back(item->IsSeparator() ? "—" : to_utf8(item->GetItemLabel()));
    return out;
  }
};

}  // namespace

TEST_F(Window, LoggedOutCtrlQReachesLikeNotQrLogin) {
  ASSERT_TRUE(open());
  auto labels = account_menu_labels();
  EXPECT_EQ(labels, (std::vector<std::string>{"扫码登录\tCtrl+Q", "密码登录", "短信登录", "—", "退出程序"}));
  add_rows(3);
  frame->shell().list->select(1);
  dialogs->boxes.clear();
  std::string out = key_output(GDK_KEY_q, vorlent::testing::kCtrl, frame->shell().list->control());
  // The like runs (and fails, logged out, with its box); no login dialog opens.
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return !dialogs->boxes.empty(); }, 5000));
  EXPECT_EQ(dialogs->boxes[0].first.rfind("点赞失败", 0), 0u) << dialogs->boxes[0].first;
  EXPECT_EQ(out.find("on_qr_login"), std::string::npos) << out;

  // Ctrl+Y opens the to-view list, not the watch-together room.
  key_output(GDK_KEY_y, vorlent::testing::kCtrl, frame->shell().search_ctrl);
  EXPECT_EQ(frame->shell().mode, "toview");
  // F4 outside audio-player mode leaves the shown list alone.
  out = key_output(GDK_KEY_F4, vorlent::testing::kNone, frame->shell().search_ctrl);
  EXPECT_EQ(out.find("not implemented"), std::string::npos) << out;
  EXPECT_EQ(frame->shell().mode, "toview");
}

TEST_F(Window, AltSStartsASearch) {
  ASSERT_TRUE(open());
  // From the list, with an empty box: the search asks for a keyword.
  key_output(GDK_KEY_s, vorlent::testing::kAlt, frame->shell().list->control());
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{"请输入关键词", "提示"}));
}

TEST_F(Window, EscHidesTheWindow) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(frame->IsShown());
  key_output(GDK_KEY_Escape, vorlent::testing::kNone, frame->shell().search_ctrl);
  EXPECT_TRUE(!frame->IsShown() || frame->IsIconized());
  frame->show_from_tray();
  vorlent::testing::pump(100);
  EXPECT_TRUE(frame->IsShown());
}

TEST_F(Window, RowHotkeysWithoutSelectionAsk) {
  ASSERT_TRUE(open());
  add_rows(2);
  // Focus in the search box: the tree view would put its cursor on a row.
  frame->shell().search_ctrl->SetFocus();
  frame->shell().list->unselect_all();
  for (unsigned key : {GDK_KEY_q, GDK_KEY_w, GDK_KEY_e, GDK_KEY_r}) {
    dialogs->boxes.clear();
    std::string out = key_output(key, vorlent::testing::kCtrl, frame->shell().search_ctrl);
    EXPECT_EQ(out.find("not implemented: on_"), std::string::npos) << out;
    ASSERT_EQ(dialogs->boxes.size(), 1u) << key;
    EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{"请先选择一个视频", "提示"}));
  }
}

namespace {

// Records the commands keys give, and keeps them from running.
struct CommandRecorder : wxEventFilter {
  std::vector<int> ids;
  CommandRecorder() { wxEvtHandler::AddFilter(this); }
  ~CommandRecorder() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& e) override {
    if (e.GetEventType() != wxEVT_MENU) return Event_Skip;
    ids.push_back(e.GetId());
    return Event_Processed;
  }
};

struct AcceleratorCase {
  unsigned keyval;
  int mods;
  const char* command;  // a menu item's label, or the name of a table entry
};

}  // namespace

// Every accelerator the window shows or binds, as a real key press from the
// list and from the search box; each gives exactly its command.
TEST_F(Window, EveryAcceleratorReachesItsCommandFromListAndSearchBox) {
  using vorlent::testing::kAlt;
  using vorlent::testing::kCtrl;
  using vorlent::testing::kNone;
  ASSERT_TRUE(open());
  add_rows(2);
  frame->shell().list->select(0);
  auto name_of = [&](int id) -> std::string {
    if (id == frame->ID_HOTKEY_LIKE) return "点赞";
    if (id == frame->ID_HOTKEY_COIN) return "投币";
    if (id == frame->ID_HOTKEY_FAVORITE) return "收藏";
    if (id == frame->ID_HOTKEY_TRIPLE) return "三连";
    if (id == frame->ID_HOTKEY_ESCAPE) return "隐藏窗口";
    if (id == frame->shell().search_btn->GetId()) return "搜索";
    if (wxMenuItem* item = frame->GetMenuBar()->FindItem(id)) return to_utf8(item->GetItemLabelText());
    return "id " + std::to_string(id);
  };
  const AcceleratorCase table[] = {
      {GDK_KEY_h, kCtrl, "观看历史"},  {GDK_KEY_y, kCtrl, "稍后再看"},
      {GDK_KEY_d, kCtrl, "关注动态"},  {GDK_KEY_u, kCtrl, "视频投稿"},
      {GDK_KEY_t, kCtrl, "视频分类"},  {GDK_KEY_k, kCtrl, "排行榜"},
      {GDK_KEY_l, kCtrl, "直播"},      {GDK_KEY_F3, kNone, "上一个视频"},
      {GDK_KEY_F4, kNone, "下一个视频"}, {GDK_KEY_F7, kNone, "暂停/继续"},
      {GDK_KEY_F8, kNone, "停止播放"},  {GDK_KEY_F9, kNone, "减小音量"},
      {GDK_KEY_F10, kNone, "增加音量"}, {GDK_KEY_s, kAlt, "搜索"},
      {GDK_KEY_q, kCtrl, "点赞"},      {GDK_KEY_w, kCtrl, "投币"},
      {GDK_KEY_e, kCtrl, "收藏"},      {GDK_KEY_r, kCtrl, "三连"},
      {GDK_KEY_Escape, kNone, "隐藏窗口"},
  };
  for (wxWindow* focus : {static_cast<wxWindow*>(frame->shell().list->control()),
                          static_cast<wxWindow*>(frame->shell().search_ctrl)}) {
    for (const auto& c : table) {
      CommandRecorder recorder;
      key_output(c.keyval, c.mods, focus);
      std::vector<std::string> got;
      for (int id : recorder.ids) got.push_back(name_of(id));
      EXPECT_EQ(got, std::vector<std::string>{c.command})
          << c.command << (focus == frame->shell().search_ctrl ? " from the search box" : " from the list");
    }
  }

  // The exit item shows no accelerator, and Ctrl+Q, run for real, leaves the
  // program running.
  wxMenuItem* exit_item = frame->GetMenuBar()->FindItem(AccountsFeature::kExitProgramId);
  ASSERT_NE(exit_item, nullptr);
  EXPECT_EQ(to_utf8(exit_item->GetItemLabel()), "退出程序");
  EXPECT_EQ(exit_item->GetAccel(), nullptr);
  for (wxWindow* focus : {static_cast<wxWindow*>(frame->shell().list->control()),
                          static_cast<wxWindow*>(frame->shell().search_ctrl)}) {
    key_output(GDK_KEY_q, kCtrl, focus);
    vorlent::testing::pump(100);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
  }
}

// Logged in, the account menu's own accelerators reach their items too.
TEST_F(Window, LoggedInAccountAcceleratorsFromListAndSearchBox) {
  using vorlent::testing::kCtrl;
  {
    accounts::CookieManager cm;
    ASSERT_TRUE(cm.save_cookies_with_userinfo({{"SESSDATA", "saved-sess"}}, "293793435", "名字"));
  }
  ASSERT_TRUE(open(Reply::sample("api.bilibili.com/x/web-interface/nav.json")));
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return frame->shell().login.logged_in; }, 3000));
  vorlent::testing::pump(200);
  add_rows(1);
  const AcceleratorCase table[] = {
      {GDK_KEY_m, kCtrl, "账号管理"}, {GDK_KEY_i, kCtrl, "用户信息"}, {GDK_KEY_f, kCtrl, "我的关注"},
      {GDK_KEY_g, kCtrl, "我的粉丝"}, {GDK_KEY_p, kCtrl, "私信"},
  };
  for (wxWindow* focus : {static_cast<wxWindow*>(frame->shell().list->control()),
                          static_cast<wxWindow*>(frame->shell().search_ctrl)}) {
    for (const auto& c : table) {
      CommandRecorder recorder;
      key_output(c.keyval, c.mods, focus);
      std::vector<std::string> got;
      for (int id : recorder.ids) {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
        got.push_back(item ? to_utf8(item->GetItemLabelText()) : "id " + std::to_string(id));
      }
      EXPECT_EQ(got, std::vector<std::string>{c.command})
          << c.command << (focus == frame->shell().search_ctrl ? " from the search box" : " from the list");
    }
  }
}

TEST_F(Window, QueuedCallsAfterCloseNeverRun) {
  ASSERT_TRUE(open());
  auto gate = frame->shell().gate;  // what a worker holds
  std::atomic<int> ran{0};
  frame->safe_call_after([&] { ++ran; });  // queued before the close
  frame->Close(true);
  frame = nullptr;
  std::thread worker([gate, &ran] { gate->post([&ran] { ++ran; }); });
  worker.join();
  vorlent::testing::pump(200);
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(Window, ClientThatCannotBeBuiltEndsConstruction) {
  MainFrame::Options o;
  o.make_client = []() -> std::shared_ptr<service::BiliClient> { throw std::runtime_error("boom"); };
  o.dialogs = dialogs;
  EXPECT_EQ(create_main_window(o), nullptr);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].first, "初始化B站API客户端失败: boom\n\n程序无法继续运行。");
  EXPECT_EQ(dialogs->boxes[0].second, "初始化错误");
  vorlent::testing::pump(100);
}

TEST_F(Window, SavedLoginIsRestoredAndSavedAtClose) {
  {
    accounts::CookieManager cm;
    ASSERT_TRUE(cm.save_cookies_with_userinfo({{"SESSDATA", "saved-sess"}}, "293793435", "文件里的名字"));
  }
  ASSERT_TRUE(open(Reply::sample("api.bilibili.com/x/web-interface/nav.json")));
  auto& s = frame->shell();
  EXPECT_EQ(to_utf8(s.status->GetStatusText()), "已登录: 文件里的名字");
  vorlent::testing::pump(100);
  EXPECT_EQ(to_utf8(frame->GetTitle()), "Vorlent - 登录账号：社会易姐QwQ");
  auto labels = account_menu_labels();
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], "账号管理\tCtrl+M");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "退出登录"), labels.end());
  auto nav_requests = fake.requests_to(kNav);
  ASSERT_FALSE(nav_requests.empty());
  EXPECT_EQ(nav_requests.back().cookies.at("SESSDATA"), "saved-sess");

  s.client->set_cookies_from_dict({{"SESSDATA", "new-sess"}});
  frame->Close(true);
  frame = nullptr;
  vorlent::testing::pump(100);
  ASSERT_TRUE(wait_for_work_before_exit());
  accounts::CookieManager cm;
  auto saved = cm.load_account_cookies("293793435");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("SESSDATA"), "new-sess");
  EXPECT_EQ(settings::PlayerConfigManager().get_current_account(), "293793435");
}

TEST_F(Window, ControlsCarryAccessibleNamesAndMarks) {
  ASSERT_TRUE(open());
  auto& s = frame->shell();
  EXPECT_EQ(to_utf8(platform::accessible_name(s.list->control())), "结果列表");
  EXPECT_EQ(to_utf8(platform::accessible_name(s.search_ctrl)), "搜索框");
  EXPECT_EQ(to_utf8(platform::accessible_name(s.search_btn)), "搜索按钮");
  EXPECT_EQ(s.list->column_count(), 4);
  EXPECT_EQ(to_utf8(s.status->GetStatusText()), "就绪");
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  EXPECT_EQ(to_utf8(bar->GetMenuLabel(2)), "设置(&S)");
  int id = bar->FindMenuItem(u8("设置(&S)"), u8("内置播放器"));
  ASSERT_NE(id, wxNOT_FOUND);
  EXPECT_TRUE(bar->IsChecked(id));
  EXPECT_FALSE(bar->IsChecked(bar->FindMenuItem(u8("设置(&S)"), u8("网页播放"))));
  EXPECT_TRUE(bar->IsChecked(bar->FindMenuItem(u8("设置(&S)"), u8("询问播放"))));
}

TEST_F(Window, ResizeWidensOnlyTheTitleColumn) {
  ASSERT_TRUE(open());
  auto& list = *frame->shell().list;
  const struct {
    int width;
    bool title_at_its_least;
  } sizes[] = {{1200, false}, {300, true}, {860, false}};
  int room = vorlent::testing::list_room(list);
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.width);
    frame->SetSize(size.width, 640);
    EXPECT_TRUE(vorlent::testing::pump_until(
        [&] {
          return vorlent::testing::list_room(list) != room && vorlent::testing::columns_fill_the_room(list, 0);
        },
        5000))
        << vorlent::testing::columns_fill_the_room(list, 0).message();
    room = vorlent::testing::list_room(list);
    EXPECT_EQ(vorlent::testing::drawn_width(list, 0) == MainList::kLeastFillWidth, size.title_at_its_least);
    EXPECT_EQ(vorlent::testing::drawn_width(list, 1), 150);
  }
}

namespace {

// What the window system shows of the main window's menus.
struct MenuBarView {
  wxMenuBar* bar;
  GtkWidget* popup(size_t i) const { return bar->GetMenu(i)->m_menu; }
  GtkWidget* title(size_t i) const { return gtk_menu_get_attach_widget(GTK_MENU(popup(i))); }
  // The one open menu's position, -1 for none, -2 for several.
  int open_menu() const {
    int open = -1;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
      if (gtk_widget_get_mapped(popup(i))) open = open == -1 ? static_cast<int>(i) : -2;
    return open;
  }
  void close(size_t i) const {
    vorlent::testing::press_key_on(gtk_widget_get_window(gtk_widget_get_toplevel(popup(i))), GDK_KEY_Escape);
  }
};

GtkWidget* gtk_focus(wxWindow* top) { return gtk_window_get_focus(GTK_WINDOW(top->GetHandle())); }

GtkWidget* focus_widget_of(wxWindow* control) {
  // A data view's focus lives on its tree view.
  if (auto* list = dynamic_cast<wxDataViewCtrl*>(control)) return list->GtkGetTreeView();
  return static_cast<GtkWidget*>(control->GetHandle());
}

// The main window with two rows, the first selected, and the keyboard focus.
struct MenuBarKeys : Window {
  MenuBarView view{nullptr};
  bool open_with_rows() {
    if (!open()) return false;
    add_rows(2);
    frame->shell().list->select(0);
    vorlent::testing::give_keyboard_focus(frame);
    view.bar = frame->GetMenuBar();
    return true;
  }
};

struct MenuKeysCase {
  const char* name;
  std::vector<unsigned> keys;
  int menu;  // the menu they open
};

}  // namespace

// Alt pressed and released alone puts the focus on the first title; a
// menu's letter or the arrow keys open a menu, "设置(&S)" among them, and
// the focus comes back where it was once the menu closes.
TEST_F(MenuBarKeys, AltPressedAndReleasedReachesTheMenus) {
  ASSERT_TRUE(open_with_rows());
  auto& s = frame->shell();
  ASSERT_EQ(to_utf8(frame->GetMenuBar()->GetMenuLabel(2)), "设置(&S)");
  const MenuKeysCase table[] = {
      {"S", {GDK_KEY_s}, 2},
      {"Right, Right, Down", {GDK_KEY_Right, GDK_KEY_Right, GDK_KEY_Down}, 2},
      {"Left wraps to the last titles", {GDK_KEY_Left, GDK_KEY_Left, GDK_KEY_Up}, 2},
      {"End, Left, Enter", {GDK_KEY_End, GDK_KEY_Left, GDK_KEY_Return}, 2},
      {"capital C", {GDK_KEY_C}, 1},
      {"Enter on the first title", {GDK_KEY_Return}, 0},
      {"H", {GDK_KEY_h}, 3},
  };
  for (wxWindow* start : {static_cast<wxWindow*>(s.list->control()), static_cast<wxWindow*>(s.search_ctrl)}) {
    for (const auto& c : table) {
      SCOPED_TRACE(std::string(c.name) + (start == s.search_ctrl ? " from the search box" : " from the list"));
      start->SetFocus();
      vorlent::testing::pump(30);
      GtkWidget* had = focus_widget_of(start);
      ASSERT_EQ(gtk_focus(frame), had);
      CommandRecorder recorder;
      vorlent::testing::tap_alt(frame);
      ASSERT_TRUE(vorlent::testing::pump_until([&] { return platform::menu_bar_mode_active(); }));
      EXPECT_EQ(gtk_focus(frame), view.title(0));
      EXPECT_EQ(view.open_menu(), -1);
      for (unsigned k : c.keys) vorlent::testing::press_key(frame, k);
      ASSERT_TRUE(vorlent::testing::pump_until([&] { return view.open_menu() == c.menu; }))
          << "open menu " << view.open_menu();
      EXPECT_FALSE(platform::menu_bar_mode_active());
      // The keys ran nothing else: no command, the list row and the box text
      // as they were.
      EXPECT_TRUE(recorder.ids.empty());
      EXPECT_EQ(s.list->selected_index(), 0);
      EXPECT_EQ(to_utf8(s.search_ctrl->GetValue()), "");
      view.close(c.menu);
      ASSERT_TRUE(vorlent::testing::pump_until([&] { return view.open_menu() == -1; }));
      EXPECT_EQ(gtk_focus(frame), had);
    }
  }
}

// Alt with another key is no press of Alt alone; Esc, Alt or a click leave
// the bar with the focus where it was, and other keys reach nothing there.
TEST_F(MenuBarKeys, AltWithAnotherKeyKeepsItsOwnMeaning) {
  using vorlent::testing::kAlt;
  using vorlent::testing::kCtrl;
  using vorlent::testing::kNone;
  ASSERT_TRUE(open_with_rows());
  auto& s = frame->shell();
  s.list->set_focus();
  vorlent::testing::pump(30);
  GtkWidget* tree = focus_widget_of(s.list->control());

  // Alt+S as typed: the search button, and no mode after Alt comes up.
  vorlent::testing::key_down(frame, GDK_KEY_Alt_L, kNone);
  vorlent::testing::key_down(frame, GDK_KEY_s, kAlt);
  vorlent::testing::key_up(frame, GDK_KEY_s, kAlt);
  vorlent::testing::key_up(frame, GDK_KEY_Alt_L, kAlt);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return !dialogs->boxes.empty(); }));
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{"请输入关键词", "提示"}));
  EXPECT_FALSE(platform::menu_bar_mode_active());
  EXPECT_EQ(view.open_menu(), -1);

  // Ctrl held while Alt goes down and up, the window's focus lost between
  // (Alt+Tab away and back), or a click between: no mode.
  vorlent::testing::key_down(frame, GDK_KEY_Control_L, kNone);
  vorlent::testing::key_down(frame, GDK_KEY_Alt_L, kCtrl);
  vorlent::testing::key_up(frame, GDK_KEY_Alt_L, kCtrl | kAlt);
  vorlent::testing::key_up(frame, GDK_KEY_Control_L, kCtrl);
  vorlent::testing::pump(100);
  EXPECT_FALSE(platform::menu_bar_mode_active());
  vorlent::testing::key_down(frame, GDK_KEY_Alt_L, kNone);
  vorlent::testing::take_keyboard_focus(frame);
  vorlent::testing::give_keyboard_focus(frame);
  vorlent::testing::key_up(frame, GDK_KEY_Alt_L, kAlt);
  vorlent::testing::pump(100);
  EXPECT_FALSE(platform::menu_bar_mode_active());
  vorlent::testing::key_down(frame, GDK_KEY_Alt_L, kNone);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* click = gdk_event_new(type);
    click->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(tree)));
    click->button.button = 1;
    click->button.x = click->button.y = 2;
    click->button.send_event = TRUE;
    gdk_event_set_device(click, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(click);
    gdk_event_free(click);
  }
  vorlent::testing::key_up(frame, GDK_KEY_Alt_L, kAlt);
  vorlent::testing::pump(100);
  EXPECT_FALSE(platform::menu_bar_mode_active());

  // In the mode: a letter of no menu and Down's neighbours do nothing
  // outside it; Esc leaves without hiding the window.
  s.list->set_focus();
  vorlent::testing::pump(30);
  CommandRecorder recorder;
  vorlent::testing::tap_alt(frame);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return platform::menu_bar_mode_active(); }));
  vorlent::testing::press_key(frame, GDK_KEY_q);
  vorlent::testing::press_key(frame, GDK_KEY_F5);
  vorlent::testing::press_key(frame, GDK_KEY_q, kCtrl);
  vorlent::testing::pump(50);
  EXPECT_TRUE(platform::menu_bar_mode_active());
  EXPECT_EQ(view.open_menu(), -1);
  vorlent::testing::press_key(frame, GDK_KEY_Escape);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return !platform::menu_bar_mode_active(); }));
  EXPECT_TRUE(recorder.ids.empty());
  EXPECT_TRUE(frame->IsShown() && !frame->IsIconized());
  EXPECT_EQ(gtk_focus(frame), tree);
  EXPECT_EQ(s.list->selected_index(), 0);

  // A key typed in another window (one that opened meanwhile) ends the mode
  // and reaches that window.
  vorlent::testing::tap_alt(frame);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return platform::menu_bar_mode_active(); }));
  {
    wxDialog other(frame, wxID_ANY, u8("别的窗口"));
    auto* box = new wxTextCtrl(&other, wxID_ANY);
    other.Show();
    vorlent::testing::give_keyboard_focus(&other);
    box->SetFocus();
    vorlent::testing::pump(30);
    vorlent::testing::press_key(&other, GDK_KEY_a);
    EXPECT_TRUE(vorlent::testing::pump_until([&] { return to_utf8(box->GetValue()) == "a"; }));
    EXPECT_FALSE(platform::menu_bar_mode_active());
  }
  vorlent::testing::give_keyboard_focus(frame);
  EXPECT_EQ(gtk_focus(frame), tree);

  // Hidden (to the tray) and shown again: out of the mode, the list focused.
  vorlent::testing::tap_alt(frame);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return platform::menu_bar_mode_active(); }));
  frame->Hide();
  EXPECT_TRUE(vorlent::testing::pump_until([&] { return !platform::menu_bar_mode_active(); }));
  frame->Show();
  vorlent::testing::give_keyboard_focus(frame);
  EXPECT_EQ(gtk_focus(frame), tree);

  // Alt again leaves too, and the release that follows enters nothing; the
  // search box has its caret back where it was, its text not selected.
  s.search_ctrl->ChangeValue(u8("关键词"));
  s.search_ctrl->SetFocus();
  vorlent::testing::pump(30);
  s.search_ctrl->SetInsertionPoint(1);
  vorlent::testing::pump(30);
  vorlent::testing::tap_alt(frame);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return platform::menu_bar_mode_active(); }));
  vorlent::testing::tap_alt(frame);
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return !platform::menu_bar_mode_active(); }));
  EXPECT_EQ(gtk_focus(frame), focus_widget_of(s.search_ctrl));
  EXPECT_EQ(view.open_menu(), -1);
  long from = -1, to = -1;
  s.search_ctrl->GetSelection(&from, &to);
  EXPECT_EQ(from, to);
  EXPECT_EQ(s.search_ctrl->GetInsertionPoint(), 1);
  EXPECT_EQ(to_utf8(s.search_ctrl->GetValue()), "关键词");
}

// Shift+Tab from a row goes to the control before the list in the tab
// order (round to the search row), and Tab from there comes back to the
// row: neither stops on a column header, which does nothing.
TEST_F(MenuBarKeys, TabAndShiftTabPassTheColumnHeaders) {
  ASSERT_TRUE(open_with_rows());
  auto& s = frame->shell();
  GtkWidget* tree = focus_widget_of(s.list->control());
  s.list->set_focus();
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return gtk_focus(frame) == tree; }));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    vorlent::testing::press_key(frame, GDK_KEY_ISO_Left_Tab, vorlent::testing::kShift);
    EXPECT_TRUE(vorlent::testing::pump_until([&] { return gtk_focus(frame) == focus_widget_of(s.search_btn); }))
        << (gtk_focus(frame) ? G_OBJECT_TYPE_NAME(gtk_focus(frame)) : "no focus");
    vorlent::testing::press_key(frame, GDK_KEY_Tab);
    EXPECT_TRUE(vorlent::testing::pump_until([&] { return gtk_focus(frame) == tree; }))
        << (gtk_focus(frame) ? G_OBJECT_TYPE_NAME(gtk_focus(frame)) : "no focus");
  }
  // The columns laid out anew keep out of the way too.
  s.list->set_columns({{u8("标题"), 300}, {u8("UP主"), 100}});
  add_rows(2);
  s.list->select(0);
  s.list->set_focus();
  ASSERT_TRUE(vorlent::testing::pump_until([&] { return gtk_focus(frame) == tree; }));
  vorlent::testing::press_key(frame, GDK_KEY_ISO_Left_Tab, vorlent::testing::kShift);
  EXPECT_TRUE(vorlent::testing::pump_until([&] { return gtk_focus(frame) == focus_widget_of(s.search_btn); }));
}
