// A walk of the real main window against the demo service as scripts/demo
// starts it: the menus' lists, a live room's danmaku and downloads, driven
// by key presses that go through GTK.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/testing.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/main_window.h"
#include "app/shell/ports/download_port.h"
#include "demo/demo_process.h"
#include "download/ui/download_feature.h"
#include "platform/tolk_reader.h"
#include "playback/ui/main_player_window.h"
#include "playback/ui/playback_feature.h"
#include "service/bili_api.h"
#include "service/network_config.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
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
    override_ = (std::filesystem::temp_directory_path() / ("vorlent-demo-walk-" + std::to_string(getpid()) + ".json"))
                    .string();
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
    std::error_code ec;
    std::filesystem::remove(override_, ec);
  }

  void SetUp() override {
    ASSERT_TRUE(config_ && config_->is_pinned("api.bilibili.com"));
    std::error_code ec;
    std::filesystem::remove_all(settings::data_folder(), ec);
    out_ = std::filesystem::temp_directory_path() / ("vorlent-demo-walk-out-" + std::to_string(getpid()));
    std::filesystem::remove_all(out_, ec);
    std::filesystem::create_directories(out_);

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
      a.tolk_available = true;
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
    std::error_code ec;
    std::filesystem::remove_all(out_, ec);
  }

  app::Shell& shell() { return frame_->shell(); }
  std::string status() { return app::to_utf8(shell().status->GetStatusText()); }
  std::string first_cell() { return shell().list->row_count() > 0 ? app::to_utf8(shell().list->text(0, 0)) : ""; }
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
  static inline std::string override_;
  static inline std::shared_ptr<const service::NetworkConfig> config_;

  FakeRuntime rt_;
  std::shared_ptr<Boxes> boxes_ = std::make_shared<Boxes>();
  app::MainFrame* frame_ = nullptr;
  std::filesystem::path out_;
};

struct Entry {
  const char* label;        // the menu item
  unsigned keyval;          // its accelerator with Ctrl, 0 when it has none
  std::vector<int> enters;  // the rows Enter then opens, one list after another
  const char* mode;         // the list shown at the end
  const char* first_row;    // its first row's first cell
};

// Each list of the content menu and the live menu, then Enter where the
// list is a menu of its own.
TEST_F(DemoWalk, EveryMenuListFillsWithRows) {
  const Entry entries[] = {
      {"观看历史", GDK_KEY_h, {}, "history", "韩国漫画如何出海掘金？一年出口额2.8亿元"},
      {"投币记录", 0, {}, "coin_list", "在人类幼崽身上用尽了温柔"},
      {"点赞记录", 0, {}, "like_list", "你是从什么时候，意识到自己缺爱的呢？"},
      {"稍后再看", GDK_KEY_y, {}, "toview", "【山新】疫情下，配音演员怎么开工录音？"},
      {"我的收藏夹", 0, {0}, "favorite_videos", "猛 男 生 存"},
      {"我的追番", 0, {}, "bangumi", "异度侵入 ID:INVADED"},
      {"关注动态", GDK_KEY_d, {}, "dynamics", "青岛LUCIFER: [视频] 老板娘今天是可爱鬼呀！"},
      {"我的专栏", 0, {}, "articles", "B站UP主日报2022年10月08日23点（v1.1）"},
      {"视频分类", GDK_KEY_t, {2, 0}, "category_videos", "操控百万UP主的一天！"},
      {"排行榜", GDK_KEY_k, {0}, "ranking", "神作之月！十年前的奇迹！新番时光机「2012年10月篇」"},
      {"直播", GDK_KEY_l, {0}, "live", "虚拟区优质跨年直播展演"},
      {"直播", GDK_KEY_l, {1}, "live", "虚拟区优质跨年直播展演"},
      {"直播", GDK_KEY_l, {2, 1}, "live", "虚拟区优质跨年直播展演"},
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

}  // namespace
}  // namespace vorlent::testing
