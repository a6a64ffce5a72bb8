// A walk of the real main window against the demo service as scripts/demo
// starts it: the menus' lists, a live room's danmaku, downloads, comment
// threads and a watch-together room, driven by key presses that go through
// GTK.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app/main_window.h"
#include "app/shell/ports/download_port.h"
#include "demo/demo_process.h"
#include "download/ui/download_feature.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessible_name.h"
#include "playback/ui/main_player_window.h"
#include "playback/ui/playback_feature.h"
#include "service/bili_api.h"
#include "service/network_config.h"
#include "social/ui/comments_dialog.h"
#include "social/ui/social_feature.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/temp_folder.h"
#include "sync/room_connection.h"
#include "sync/sync_frames.h"
#include "sync/ui/sync_feature.h"
#include "sync/ui/sync_message_dialog.h"
#include "ui/text.h"
#include "upload/ui/submissions_page.h"
#include "upload/ui/video_upload_dialog.h"

namespace vorlent::testing {
namespace {

using service::Json;

struct Boxes : app::Dialogs {
  std::vector<std::pair<std::string, std::string>> shown;
  void message(wxWindow*, const wxString& text, const wxString& title, app::BoxKind) override {
    shown.emplace_back(app::to_utf8(text), app::to_utf8(title));
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    shown.emplace_back(app::to_utf8(text), app::to_utf8(title));
    return false;
  }
  // The texts typed into the next text dialogs, in turn; then cancelled.
  std::deque<std::string> typed;
  std::optional<wxString> ask_text(wxWindow*, const wxString& prompt, const wxString& title,
                                   const wxString&) override {
    shown.emplace_back(app::to_utf8(prompt), app::to_utf8(title));
    if (typed.empty()) return std::nullopt;
    wxString text = wxString::FromUTF8(typed.front());
    typed.pop_front();
    return text;
  }
  bool has(const std::string& text) const {
    for (const auto& [t, title] : shown)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
};

// The streams ffprobe finds in a file ("video", "audio"), empty when it
// cannot read it.
std::vector<std::string> probed_streams(const std::filesystem::path& file) {
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file.string() + "'";
  std::vector<std::string> out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ',')) s.pop_back();
    if (!s.empty()) out.push_back(s);
  }
  return ::pclose(pipe) == 0 ? out : std::vector<std::string>{};
}

class DemoWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
    platform::cleanup_tolk();
    override_file_.emplace("demo-walk", "override.json");
    override_ = override_file_->string();
    ASSERT_EQ(service_.start(VORLENT_DEMO_SERVICE, override_), 0);
    // The clip is made before the override appears.
    service_.wait_for_override();
    ASSERT_TRUE(std::filesystem::exists(override_)) << "the demo service did not start";
    // Every part of the program reads it, as under scripts/demo.
    setenv(service::kOverrideEnv, override_.c_str(), 1);
    config_ = service::NetworkConfig::from_environment();
  }
  static void TearDownTestSuite() {
    service_.stop();
    unsetenv(service::kOverrideEnv);
    override_file_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(config_ && config_->is_pinned("api.bilibili.com"));
    std::error_code ec;
    std::filesystem::remove_all(settings::data_folder(), ec);

    app::MainFrame::Options o;
    auto config = config_;
    auto runtime = rt_.runtime();
    // Logged in through the demo's QR code, as a user of scripts/demo would.
    o.make_client = [config, runtime] {
      auto client = std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, runtime, config);
      Json code = client->qr_login_generate();
      for (int i = 0; i < 3; ++i)
        if (service::int_at(client->qr_login_poll(service::text_at(code, "qrcode_key")), "code", -1) == 0) break;
      return client;
    };
    o.dialogs = boxes_;
    o.load_home = true;
    frame_ = app::create_main_window(o);
    ASSERT_NE(frame_, nullptr);
    auto& launchers = frame_->playback().launchers;
    launchers.open_browser = [](const std::string&) {};
    launchers.start_process = [](const std::vector<std::string>&) {
      return std::optional<std::string>("no external programs in tests");
    };
    launchers.prepare_player = [this](playback::PlayerOpenArgs& a) {
      a.dialogs = boxes_;
      // As under a screen reader, the room's danmaku connect at once.
      a.tolk_available = [] { return true; };
      a.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
    };
    frame_->Show();
    pump(150);
    give_keyboard_focus(frame_);
    ASSERT_TRUE(pump_until([&] { return shell().login.known; }, 15000));
    ASSERT_TRUE(shell().login.logged_in) << "the demo's QR login";
    ASSERT_TRUE(pump_until([&] { return !shell().results.empty() && !shell().loading; }, 15000)) << status();
  }

  void TearDown() override {
    if (frame_) {
      if (auto* player = frame_->playback().current_player_window) player->Close(true);
      frame_->Close(true);
      pump(200);
    }
  }

  app::Shell& shell() { return frame_->shell(); }
  std::string status() { return app::to_utf8(shell().status->GetStatusText()); }
  std::string first_cell() { return shell().list->row_count() > 0 ? app::to_utf8(shell().list->text(0, 0)) : ""; }
  std::string list_name() { return app::to_utf8(platform::accessible_name(shell().list->control())); }
  void key(unsigned keyval, int mods = kNone) {
    press_key(frame_, keyval, mods);
    pump(60);
  }
  // Waits for a list that is not `before` (its mode and first row) to be
  // shown whole.
  bool wait_new_list(const std::string& mode_before, const std::string& first_before, int ms = 15000) {
    return pump_until(
        [&] {
          return !shell().loading && shell().list->row_count() > 0 &&
                 (shell().mode != mode_before || first_cell() != first_before);
        },
        ms);
  }
  // The menu item of the menu bar with this label (accelerator left out).
  wxMenuItem* menu_item(const std::string& label) {
    wxMenuBar* bar = frame_->GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
      std::vector<wxMenu*> menus = {bar->GetMenu(m)};
      for (size_t i = 0; i < menus.size(); ++i)
        for (wxMenuItem* item : menus[i]->GetMenuItems()) {
          if (item->GetSubMenu()) menus.push_back(item->GetSubMenu());
          else if (app::to_utf8(item->GetItemLabelText()) == label)
            return item;
        }
    }
    return nullptr;
  }
  // Opens the content menu with Alt+C and walks to the item with the arrow
  // keys (into its submenu with Right), then Enter.
  void choose_by_keys(const std::string& label) {
    wxMenu* content = frame_->GetMenuBar()->GetMenu(1);
    wxMenu* submenu = nullptr;
    int top = 0, inner = -1;
    bool found = false;
    for (wxMenuItem* item : content->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      if (wxMenu* sub = item->GetSubMenu()) {
        int k = 0;
        for (wxMenuItem* s : sub->GetMenuItems()) {
          if (s->IsSeparator()) continue;
          if (app::to_utf8(s->GetItemLabelText()) == label) {
            inner = k;
            submenu = sub;
            found = true;
            break;
          }
          ++k;
        }
      } else if (app::to_utf8(item->GetItemLabelText()) == label) {
        found = true;
      }
      if (found) break;
      ++top;
    }
    ASSERT_TRUE(found) << label;
    // The arrows go to a menu only once it is on the screen.
    auto shown = [](wxMenu* m) { return [m] { return gtk_widget_get_mapped(m->m_menu) != FALSE; }; };
    key('c', kAlt);
    pump_until(shown(content), 5000);
    for (int i = 0; i < top; ++i) key(GDK_KEY_Down);
    if (inner >= 0) {
      key(GDK_KEY_Right);
      pump_until(shown(submenu), 5000);
      for (int i = 0; i < inner; ++i) key(GDK_KEY_Down);
    }
    key(GDK_KEY_Return);
  }
  // The shown top-level windows' titles, for a failure's message.
  static std::string windows() {
    std::string out;
    for (wxWindow* w : wxTopLevelWindows)
      if (w->IsShown()) out += "[" + app::to_utf8(w->GetLabel()) + "] ";
    return out;
  }
  // Enter on a row, the list focused.
  void enter_row(int row) {
    shell().list->set_focus();
    shell().list->focus_row(row);
    shell().list->select(row);
    pump(50);
    key(GDK_KEY_Return);
  }

  static inline DemoServiceProcess service_;
  static inline std::optional<TempFile> override_file_;
  static inline std::string override_;
  static inline std::shared_ptr<const service::NetworkConfig> config_;

  FakeRuntime rt_;
  std::shared_ptr<Boxes> boxes_ = std::make_shared<Boxes>();
  app::MainFrame* frame_ = nullptr;
  TempFolder out_folder_{"demo-walk-out"};
  std::filesystem::path out_ = out_folder_.path();
};

struct Entry {
  const char* label;        // the menu item
  unsigned keyval;          // its accelerator with Ctrl, 0 when it has none
  std::vector<int> enters;  // the rows Enter then opens, one list after another
  const char* mode;         // the list shown at the end
  const char* first_row;    // its first row's first cell
  const char* name;         // its accessible name, the list's short title
  const char* back_name;    // after Backspace, the name of the list before; none: no Backspace
};

// Each list of the content menu and the live menu, then Enter where the
// list is a menu of its own; each named by its short title, and the list
// Backspace brings back by its own.
TEST_F(DemoWalk, EveryMenuListFillsWithRowsUnderItsTitle) {
  const Entry entries[] = {
      {"观看历史", GDK_KEY_h, {}, "history", "韩国漫画如何出海掘金？一年出口额2.8亿元", "观看历史", nullptr},
      {"投币记录", 0, {}, "coin_list", "在人类幼崽身上用尽了温柔", "投币记录", nullptr},
      {"点赞记录", 0, {}, "like_list", "你是从什么时候，意识到自己缺爱的呢？", "点赞记录", nullptr},
      {"稍后再看", GDK_KEY_y, {}, "toview", "【山新】疫情下，配音演员怎么开工录音？", "稍后再看", nullptr},
      {"我的收藏夹", 0, {0}, "favorite_videos", "猛 男 生 存", "默认收藏夹", "我的收藏夹"},
      {"我的追番", 0, {}, "bangumi", "异度侵入 ID:INVADED", "我的番剧", nullptr},
      {"关注动态", GDK_KEY_d, {}, "dynamics", "青岛LUCIFER: [视频] 老板娘今天是可爱鬼呀！", "关注动态", nullptr},
      {"我的专栏", 0, {}, "articles", "B站UP主日报2022年10月08日23点（v1.1）", "专栏文章", nullptr},
      {"视频分类", GDK_KEY_t, {2, 0}, "category_videos", "操控百万UP主的一天！", "MAD·AMV", "动画 子分类列表"},
      {"排行榜", GDK_KEY_k, {0}, "ranking", "神作之月！十年前的奇迹！新番时光机「2012年10月篇」", "全站排行榜", "排行榜"},
      {"直播", GDK_KEY_l, {0}, "live", "虚拟区优质跨年直播展演", "推荐直播", nullptr},
      {"直播", GDK_KEY_l, {1}, "live", "虚拟区优质跨年直播展演", "关注的直播", nullptr},
      {"直播", GDK_KEY_l, {2, 1}, "live", "虚拟区优质跨年直播展演", "我的世界", "直播分区"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.label);
    const std::string mode = shell().mode, first = first_cell();
    if (e.keyval) {
      shell().search_ctrl->SetFocus();
      pump(30);
      key(e.keyval, kCtrl);
    } else {
      choose_by_keys(e.label);
    }
    ASSERT_TRUE(wait_new_list(mode, first)) << status();
    for (int row : e.enters) {
      const std::string m = shell().mode, f = first_cell();
      enter_row(row);
      ASSERT_TRUE(wait_new_list(m, f)) << status();
    }
    EXPECT_EQ(shell().mode, e.mode);
    EXPECT_EQ(first_cell(), e.first_row);
    EXPECT_EQ(list_name(), e.name);
    if (e.back_name) {
      const std::string m = shell().mode, f = first_cell();
      key(GDK_KEY_BackSpace);
      ASSERT_TRUE(wait_new_list(m, f)) << status();
      EXPECT_EQ(list_name(), e.back_name);
    }
    EXPECT_TRUE(boxes_->shown.empty()) << boxes_->shown[0].first;
  }
}

// A room of the live menu plays, and its danmaku come over the demo's
// WebSocket in the service's packets: the greeting after the auth, then
// the ones it sends every few seconds.
TEST_F(DemoWalk, ALiveRoomShowsDanmakuFromTheWebSocket) {
  key(GDK_KEY_l, kCtrl);
  ASSERT_TRUE(wait_new_list("home", ""));
  enter_row(0);
  ASSERT_TRUE(pump_until([&] { return shell().mode == "live" && !shell().loading; }, 15000)) << status();
  enter_row(0);
  playback::MainPlayerWindow* player = nullptr;
  ASSERT_TRUE(pump_until([&] { return (player = frame_->playback().current_player_window) != nullptr; }, 30000))
      << status() << (boxes_->shown.empty() ? "" : " " + boxes_->shown[0].first);
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& e : player->live_danmaku_list().entries()) out.push_back(e.user + ": " + e.text);
    return out;
  };
  ASSERT_TRUE(pump_until([&] { return texts().size() >= 2; }, 30000)) << texts().size();
  EXPECT_EQ(texts()[0], "演示主播: 欢迎来到演示直播间");
  EXPECT_EQ(texts()[1].rfind("观众", 0), 0u) << texts()[1];
}

// A video and its audio downloaded from the home feed's first row: the
// streams come from the CDN host over TLS and the files are whole.
TEST_F(DemoWalk, VideoAndAudioDownloadsGiveFilesFfprobeReads) {
  auto& f = frame_->download();
  f.work_root = out_ / "work";
  std::filesystem::create_directories(f.work_root);
  Json options;
  f.ask_options = [&](const std::string&, const Json&) -> std::optional<Json> { return options; };
  auto& port = shell().ports.get<app::DownloadPort>();
  shell().list->select(0);

  struct Case {
    bool audio_only;
    const char* done;
    const char* extension;
    std::vector<std::string> streams;
  };
  for (const Case& c : {Case{false, "视频下载已完成！", ".mp4", {"video", "audio"}},
                        Case{true, "音频下载已完成！", ".m4a", {"audio"}}}) {
    SCOPED_TRACE(c.done);
    const auto dir = out_ / (c.audio_only ? "audio" : "video");
    std::filesystem::create_directories(dir);
    options = {{"audio_quality", 30280}, {"audio_quality_name", "192K 高品质"}, {"save_dir", dir.string()},
               {"audio_only", c.audio_only}, {"quality", 64}, {"quality_name", "720P 高清"},
               {"merge_danmaku", false}};
    boxes_->shown.clear();
    port.on_download_video(0);
    ASSERT_TRUE(pump_until([&] { return boxes_->has(c.done) || boxes_->has("失败"); }, 60000)) << windows();
    ASSERT_TRUE(boxes_->has(c.done)) << boxes_->shown[0].first;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), c.extension);
    EXPECT_EQ(probed_streams(files[0]), c.streams) << files[0];
  }
}

// Runs the upload form as the user would: `act` drives it and gives the
// code the modal show returns.
class RunForm : public wxExpectModalBase<upload::VideoUploadDialog> {
 public:
  explicit RunForm(std::function<int(upload::VideoUploadDialog*)> act) : act_(std::move(act)) {}

 protected:
  int OnInvoked(upload::VideoUploadDialog* dlg) const override { return act_(dlg); }
  std::function<int(upload::VideoUploadDialog*)> act_;
};

// Ctrl+U opens the upload form, whose page of own submissions fills from
// the creator host.
TEST_F(DemoWalk, TheUploadFormListsTheSubmissions) {
  std::string first;
  wxTEST_DIALOG(
      {
        shell().search_ctrl->SetFocus();
        pump(30);
        key(GDK_KEY_u, kCtrl);
        ASSERT_TRUE(pump_until([&] { return !first.empty(); }, 15000)) << boxes_->shown.size();
      },
      RunForm([&](upload::VideoUploadDialog* form) {
        form->notebook()->SetSelection(1);
        upload::SubmissionsPage* page = form->status_page();
        if (pump_until([&] { return page->row_count() > 0 && !page->is_loading(); }, 15000))
          first = app::to_utf8(page->list()->GetTextValue(0, 1));
        return wxID_CANCEL;
      }));
  EXPECT_EQ(first, "和朋友去西藏拍样片日记……");
}

// Runs `act` inside the loop of the first modal window of type D that
// `open` leads to, and ends that window if `act` left it open; false when
// none was shown in time.
template <class D>
bool drive_modal(const std::function<void()>& open, const std::function<void(D*)>& act) {
  bool done = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<D*>(w);
      if (!d || !d->IsModal() || !d->IsShown()) continue;
      timer.Stop();
      give_keyboard_focus(d);
      act(d);
      if (d->IsModal()) d->EndModal(wxID_CANCEL);
      done = true;
      return;
    }
  });
  timer.Start(20);
  open();
  const bool shown = pump_until([&] { return done; }, 30000);
  timer.Stop();
  return shown;
}

// The comment window of the home feed's first video, as its row menu's
// 查看评论 opens it: Enter on a comment with replies reads its thread,
// Backspace goes back, and a comment without replies says so.
TEST_F(DemoWalk, CommentsWithRepliesOpenTheirThreads) {
  std::vector<std::string> titles;
  const bool shown = drive_modal<app::CommentsDialog>([&] { frame_->social().on_view_comments(0); },
                                                      [&](app::CommentsDialog* d) {
    auto cell = [d](int row, int col) { return app::to_utf8(d->list().text(row, col)); };
    auto idle = [d] { return !d->busy() && d->list().row_count() > 0; };
    auto enter_on = [&](int row) {
      d->list().set_focus();
      d->list().focus_row(row);
      d->list().select(row);
      pump(50);
      press_key(d, GDK_KEY_Return);
    };
    ASSERT_TRUE(pump_until(idle, 15000)) << d->status_text();
    ASSERT_EQ(d->list().row_count(), 5);
    // The reply counts the list shows.
    EXPECT_EQ(cell(0, 4), "5");
    EXPECT_EQ(cell(1, 4), "0");
    EXPECT_EQ(cell(2, 4), "2");
    const std::string first = cell(0, 1);

    struct Thread {
      int row;
      int replies;
      const char* first_user;
      const char* second_text;
    };
    for (const Thread& t : {Thread{0, 5, "超高校级的认真", "回复 @中等校级的努力 :是啊"},
                            Thread{2, 2, "超高校级的认真", "回复 @中等校级的努力 :是啊"}}) {
      SCOPED_TRACE(t.row);
      enter_on(t.row);
      ASSERT_TRUE(pump_until([&] { return idle() && cell(0, 1) != first && d->list().row_count() == t.replies; },
                             15000))
          << d->status_text();
      titles.push_back(app::to_utf8(d->GetTitle()));
      EXPECT_EQ(cell(0, 0), t.first_user);
      EXPECT_EQ(cell(0, 1), "怎么上p站呀，翻吗");
      EXPECT_EQ(cell(1, 1), t.second_text);
      press_key(d, GDK_KEY_BackSpace);
      ASSERT_TRUE(pump_until([&] { return idle() && cell(0, 1) == first; }, 15000)) << d->status_text();
      EXPECT_EQ(d->list().selected_index(), t.row);
    }
    enter_on(1);
    EXPECT_TRUE(pump_until([&] { return boxes_->has("该评论没有回复"); }, 5000));
    press_key(d, GDK_KEY_Escape);
  });
  ASSERT_TRUE(shown) << windows();
  EXPECT_EQ(titles, (std::vector<std::string>{"Vorlent - 评论回复 - 第1/1页, 共5条",
                                              "Vorlent - 评论回复 - 第1/1页, 共2条"}));
}

// A second member of the demo's room, joined through the program's own
// connection; what it receives is kept for the test.
class RoomFriend {
 public:
  RoomFriend(const std::shared_ptr<const service::NetworkConfig>& config, const std::string& key) {
    sync::RoomConnection::Options o;
    o.server = config->sync_server;
    o.config = config;
    o.join_frame = sync::join_frame(key, kName, "10086");
    sync::RoomConnection::Handlers h;
    h.on_frame = [this](const Json& frame) {
      std::lock_guard lock(m_);
      frames_.push_back(frame);
    };
    room_ = std::make_unique<sync::RoomConnection>(o, h);
  }
  ~RoomFriend() { room_->close(); }
  static constexpr const char* kName = "演示好友";

  sync::RoomConnection& room() { return *room_; }
  // The messages of chat frames from `user`, in order.
  std::vector<std::string> chat_from(const std::string& user) {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const auto& f : frames_)
      if (sync::frame_type(f) == "chat_message" && sync::frame_text(f, "username", "") == user)
        out.push_back(sync::frame_text(f, "message", ""));
    return out;
  }
  std::size_t count(const std::string& type) {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(
        std::count_if(frames_.begin(), frames_.end(), [&](const Json& f) { return sync::frame_type(f) == type; }));
  }

 private:
  std::mutex m_;
  std::vector<Json> frames_;
  std::unique_ptr<sync::RoomConnection> room_;
};

// The watch-together room as a user meets it in the demo: joined with a key,
// chat typed into the chat window reaching a friend in the room and the
// friend's coming back, the member list, a friend's player frame, and the
// room still joined and chatting past the program's silence limit, since
// the room server answers its heartbeats.
TEST_F(DemoWalk, TheWatchTogetherRoomChatsListsMembersAndStaysJoined) {
  auto& room = frame_->sync();
  // The limits the program runs with: nothing here shortens them.
  ASSERT_EQ(room.heartbeat_period, std::chrono::milliseconds(25000));
  std::vector<std::string> spoken;
  room.speak = [&](const std::string& text) { spoken.push_back(text); };
  room.play_sound = [](const std::string&) {};
  boxes_->typed.push_back("demo7");
  room.on_sync_join();
  ASSERT_TRUE(pump_until([&] { return room.sync_enabled && boxes_->has("成功加入房间，当前1人在线"); }, 20000))
      << (boxes_->shown.empty() ? "" : boxes_->shown.back().first);
  const std::string me = room.join_username;
  ASSERT_FALSE(me.empty());

  room.on_sync_messages();
  app::SyncMessageDialog* chat = nullptr;
  ASSERT_TRUE(pump_until([&] { return (chat = room.sync_message_dialog) && chat->IsShown(); }, 10000));
  give_keyboard_focus(chat);
  chat->focus_input();
  pump(50);
  // Typed and sent with Enter; the window shows it once the room sends it back.
  auto type_and_send = [&](const std::string& text) {
    for (char c : text) press_key(chat, c == ' ' ? GDK_KEY_space : static_cast<unsigned>(c));
    pump_until([&] { return app::to_utf8(chat->input_text()->GetValue()) == text; }, 5000);
    press_key(chat, GDK_KEY_Return);
  };
  auto rows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < chat->message_list().row_count(); ++i) out.push_back(app::to_utf8(chat->message_list().text(i, 0)));
    return out;
  };
  auto shows = [&](const std::string& text) {
    const auto r = rows();
    return std::find(r.begin(), r.end(), text) != r.end();
  };
  type_and_send("hello room");
  ASSERT_TRUE(pump_until([&] { return shows("hello room"); }, 15000)) << rows().size();
  EXPECT_EQ(rows()[0].rfind(me + "  ", 0), 0u) << rows()[0];
  EXPECT_TRUE(chat->input_text()->GetValue().empty());

  RoomFriend other(config_, "demo7");
  ASSERT_EQ(other.room().wait_for_join(std::chrono::seconds(20)), sync::RoomConnection::JoinResult::Joined);
  ASSERT_TRUE(other.room().send(sync::send_message_frame("你好", RoomFriend::kName, "10086")));
  ASSERT_TRUE(pump_until([&] { return shows("你好"); }, 15000)) << rows().size();
  EXPECT_NE(std::find(spoken.begin(), spoken.end(), std::string(RoomFriend::kName) + "说：你好"), spoken.end());
  type_and_send("hi friend");
  ASSERT_TRUE(pump_until([&] { return other.chat_from(me).size() == 1; }, 15000));
  EXPECT_EQ(other.chat_from(me), (std::vector<std::string>{"hi friend"}));

  // The friend's pause reaches the program's room, which applies it.
  const int applied = room.applied_commands();
  ASSERT_TRUE(other.room().send(sync::pause_frame(3.5, false)));
  EXPECT_TRUE(pump_until([&] { return room.applied_commands() > applied; }, 15000));

  room.on_sync_members();
  const std::string members = "房间成员列表（共2人）:\n\n1. " + me + " (UID: " + room.join_bili_id + ")\n2. " +
                              RoomFriend::kName + " (UID: 10086)\n";
  EXPECT_TRUE(pump_until([&] { return boxes_->has(members); }, 15000))
      << (boxes_->shown.empty() ? "" : boxes_->shown.back().first);

  // The friend's connection gives the room up after 50 s without a frame, as
  // the program's does; its third heartbeat answer comes 50 s after it
  // joined, later than the program joined.
  ASSERT_TRUE(pump_until([&] { return other.count("heartbeat_ack") >= 3 || !other.room().is_open(); }, 120000));
  ASSERT_TRUE(other.room().is_open());
  EXPECT_TRUE(room.sync_enabled);
  auto conn = room.connection();
  ASSERT_TRUE(conn && conn->is_open());
  EXPECT_FALSE(conn->went_silent());
  type_and_send("still here");
  EXPECT_TRUE(pump_until([&] { return other.chat_from(me).size() == 2 && shows("still here"); }, 15000));
  EXPECT_FALSE(boxes_->has("发送消息失败"));
}

}  // namespace
}  // namespace vorlent::testing
