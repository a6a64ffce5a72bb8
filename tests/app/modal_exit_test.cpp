// The termination signal while a modal dialog is open: the real main window,
// the real fast exit, a real SIGTERM. Each case runs in a child process of
// its own (a death test), which must end with status 0 and no sanitizer
// report, whatever dialog, or stack of dialogs, it had open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/fast_exit.h"
#include "app/main_window.h"
#include "app/shell/ports/detail_dialogs_port.h"
#include "platform/tolk_reader.h"
#include "service/bili_api.h"
#include "settings/player_config_manager.h"
#include "social/ui/social_feature.h"
#include "social/ui/user_info_dialog.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"

using namespace vorlent;
using namespace vorlent::app;
using vorlent::service::Json;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;

namespace {

// The dialogs inside ShowModal, in the order they were entered.
struct ShownDialogs : wxModalDialogHook {
  std::vector<wxDialog*> open;
  ShownDialogs() { Register(); }
  ~ShownDialogs() override { Unregister(); }
  int Enter(wxDialog* d) override {
    open.push_back(d);
    return wxID_NONE;
  }
  void Exit(wxDialog* d) override { std::erase(open, d); }
  // The innermost one, once it is on the screen.
  wxDialog* innermost_mapped() const {
    if (open.empty()) return nullptr;
    auto* widget = static_cast<GtkWidget*>(open.back()->GetHandle());
    return widget && GTK_IS_WINDOW(widget) && gtk_widget_get_mapped(widget) ? open.back() : nullptr;
  }
  // As the window system shows it: a native message box has no wx title.
  static std::string title(wxDialog* d) {
    const char* t = gtk_window_get_title(GTK_WINDOW(d->GetHandle()));
    return t ? t : "";
  }
};

struct ModalCase {
  const char* name;
  // The title the innermost dialog starts with when the signal is sent.
  std::string title;
  std::function<void(MainFrame&)> open;
  // Run from the first dialog once it shows: opens a second one over it.
  std::function<void(wxDialog&)> open_inner;
};

void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }

Json episodes() {
  return Json::array({{{"title", "1"}, {"long_title", "开始"}, {"ep_id", 11}, {"cid", 101}},
                      {{"title", "2"}, {"long_title", "继续"}, {"ep_id", 12}, {"cid", 102}}});
}

DetailDialogsPort& detail_dialogs(MainFrame& f) { return *f.shell().ports.find<DetailDialogsPort>(); }

const ModalCase kCases[] = {
    {"EpisodeChooser", "选择集数",
     [](MainFrame& f) {
       detail_dialogs(f).choose_bangumi_episode(&f, "番剧", episodes(), {{"title", "番剧"}});
     },
     nullptr},
    {"VideoInfo", "视频详细信息",
     [](MainFrame& f) {
       f.social().show_video_info_dialog({{"bvid", "BV1xx411c7mD"}, {"title", "视频"}, {"owner", {{"name", "作者"}}}});
     },
     nullptr},
    {"FolderForm", "新建收藏夹",
     [](MainFrame& f) { detail_dialogs(f).ask_folder_form(&f, "新建收藏夹", "", true, ""); }, nullptr},
    {"PicturePost", "作者 的动态",
     [](MainFrame& f) { detail_dialogs(f).show_opus_detail(&f, "作者", "正文", Json::array()); }, nullptr},
    {"TextEntry", "输入",
     [](MainFrame& f) { f.shell().dialogs->ask_text(&f, wxString::FromUTF8("内容"), wxString::FromUTF8("输入")); },
     nullptr},
    {"MessageBox", "提示",
     [](MainFrame& f) {
       f.shell().dialogs->message(&f, wxString::FromUTF8("消息"), wxString::FromUTF8("提示"), ui::BoxKind::Information);
     },
     nullptr},
    {"ConversationOverUserInfo", "与 对方 的对话",
     [](MainFrame& f) { f.social().show_user_info_dialog({{"mid", 7}, {"name", "对方"}}); },
     [](wxDialog& d) {
       auto* info = dynamic_cast<app::UserInfoDialog*>(&d);
       if (info) info->open_conversation(7, "对方", 8, "我");
     }},
};

class ModalExit : public ::testing::TestWithParam<ModalCase> {
 protected:
  static void SetUpTestSuite() {
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
    platform::cleanup_tolk();
  }
};

// In the child: the main window, a dialog over it, then the signal once the
// innermost dialog is on the screen. Only the fast exit's hard end may end
// the process.
[[noreturn]] void end_with_dialog_open(const ModalCase& c) {
  std::error_code ec;
  std::filesystem::remove_all(settings::data_folder(), ec);
  FakeService fake;
  FakeRuntime rt;
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  MainFrame::Options o;
  auto config = fake.config();
  auto runtime = rt.runtime();
  o.make_client = [config, runtime] {
    return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, runtime, config);
  };
  o.load_home = false;
  MainFrame* frame = create_main_window(o);
  if (!frame) {
    std::fprintf(stderr, "no main window\n");
    std::_Exit(4);
  }
  frame->Show();
  vorlent::testing::pump(200);
  auto fast_exit = setup_fast_exit(wxTheApp);

  ShownDialogs shown;
  // Its own timer: a timer's handler that runs a modal loop holds that
  // timer until the loop ends.
  wxTimer inner;
  wxDialog* outer = nullptr;
  inner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { c.open_inner(*outer); });
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxDialog* d = shown.innermost_mapped();
    if (!d) return;
    if (c.open_inner && !outer) {
      outer = d;
      inner.StartOnce(1);
      return;
    }
    if (ShownDialogs::title(d).rfind(c.title, 0) != 0) return;
    watch.Stop();
    ::kill(::getpid(), SIGTERM);
  });
  watch.Start(20);
  c.open(*frame);
  vorlent::testing::pump(30000);
  std::fprintf(stderr, "the process outlived its fast exit\n");
  std::_Exit(3);
}

// What the child wrote holds no sanitizer report and no word of a late end.
class CleanOutput : public ::testing::MatcherInterface<const std::string&> {
 public:
  bool MatchAndExplain(const std::string& err, ::testing::MatchResultListener*) const override {
    for (const char* bad : {"Sanitizer", "runtime error", "outlived", "double free"})
      if (err.find(bad) != std::string::npos) return false;
    return true;
  }
  void DescribeTo(std::ostream* os) const override { *os << "holds no sanitizer report"; }
};

TEST_P(ModalExit, TerminationSignalEndsTheProgramCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_with_dialog_open(GetParam()), ::testing::ExitedWithCode(0),
              ::testing::MakeMatcher(new CleanOutput));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ModalExit, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
