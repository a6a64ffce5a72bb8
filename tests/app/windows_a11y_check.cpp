// Opens, one at a time on request, the windows with choices, status bars,
// progress buttons, message boxes, prompts and lists, and lets an AT-SPI
// client (the script named on the command line) read them as a screen reader
// does, pressing keys in them when it asks.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/init.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <gdk/gdkkeysyms.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "download/ui/audio_download_progress_dialog.h"
#include "download/ui/batch_download_dialog.h"
#include "download/ui/batch_download_progress_dialog.h"
#include "download/ui/download_progress_dialog.h"
#include "platform/tolk_reader.h"
#include "playback/player_danmaku.h"
#include "playback/ui/ai_summary_dialog.h"
#include "playback/ui/danmaku_list_window.h"
#include "playback/ui/interactive_choice_dialog.h"
#include "playback/ui/live_danmaku_list_window.h"
#include "service/bili_api.h"
#include "social/ui/bangumi_episode_dialog.h"
#include "social/ui/comments_dialog.h"
#include "support/atspi_script.h"
#include "support/check_program.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/temp_home.h"
#include "ui/dialogs.h"
#include "ui/text.h"
#include "ui/ui_gate.h"
#include "upload/ui/video_upload_dialog.h"

using namespace vorlent;
using vorlent::testing::Reply;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  vorlent::testing::CheckToolkit toolkit(argv);
  if (!toolkit.started) return 2;
  std::string script = argv[1];
  int code = 1;
  {
    vorlent::testing::FakeService fake;
    fake.with_wbi_keys();
    // Empty answers: a window that fails to load would hold the loop with a box.
    fake.on("GET", "api.bilibili.com", "/x/v2/reply",
            Reply::envelope(0, {{"page", {{"num", 1}, {"count", 0}}}, {"replies", service::Json::array()}}));
    fake.on("GET", "member.bilibili.com", "/x/web/archives",
            Reply::envelope(0, {{"arc_audits", service::Json::array()}, {"page", {{"count", 0}}}}));
    // The folder chooser's folders, and the upload form's suggestions.
    fake.get("/x/v3/fav/folder/created/list-all",
             Reply::sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json"));
    fake.on("POST", "member.bilibili.com", "/x/vupre/web/archive/types/predict",
            Reply::sample("member.bilibili.com/x/vupre/web/archive/types/predict.json"));
    fake.on("GET", "member.bilibili.com", "/x/vupre/web/tag/recommend",
            Reply::sample("member.bilibili.com/x/vupre/web/tag/recommend.json"));
    app::MainFrame* frame = vorlent::testing::open_check_main_window(fake);
    if (!frame) return 1;
    auto& s = frame->shell();
    // One video row, selected, for the row actions' keys.
    s.results.push_back({{"title", "视频甲"}, {"bvid", "BV1xx411c7mD"}, {"aid", 170001}});
    s.list->append_row({app::u8("视频甲"), app::u8("UP甲"), "2024-01-01", "3:00"});
    s.mode = "home";
    frame->Show();
    vorlent::testing::pump(300);
    const std::filesystem::path video = toolkit.home.path() / "片段.mp4";
    vorlent::testing::write_text(video, "not really a video");

    auto dialogs = ui::make_system_dialogs();
    auto gate = ui::UiGate::create();
    // Windows may close themselves (Esc, a timer): weak references.
    wxWeakRef<wxTopLevelWindow> open_window;
    wxWeakRef<wxTopLevelWindow> scope;  // where the script's choices are looked for
    wxChoice* choice = nullptr;         // the one it asked to focus
    auto focus_choice = [&](size_t n) {
      std::vector<wxChoice*> all;
      std::function<void(wxWindow*)> find = [&](wxWindow* w) {
        for (wxWindow* c : w->GetChildren()) {
          if (auto* ch = dynamic_cast<wxChoice*>(c)) all.push_back(ch);
          find(c);
        }
      };
      if (scope) find(scope);
      choice = n < all.size() ? all[n] : nullptr;
      if (choice) choice->SetFocus();
    };
    auto show = [&](wxTopLevelWindow* w) {
      open_window = w;
      scope = w;
      w->Show();
      vorlent::testing::pump(200);
      vorlent::testing::give_keyboard_focus(w);
      vorlent::testing::pump(100);
    };
    // Keys go to the dialog in front: the newest modal one, else the window
    // the script opened.
    auto front = [&]() -> wxTopLevelWindow* {
      wxTopLevelWindow* out = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShown()) out = d;
      return out ? out : open_window.get();
    };
    auto key_to_front = [&](unsigned keyval) {
      return [&, keyval](const auto&) {
        if (wxTopLevelWindow* w = front()) vorlent::testing::press_key(w, keyval);
        vorlent::testing::pump(60);
      };
    };
    // A key on the main window that opens a modal dialog: it holds the loop.
    auto main_key_opening_modal = [&](unsigned keyval) {
      return [&, keyval](const std::function<void()>& started) {
        started();
        s.list->set_focus();
        s.list->focus_row(0);
        s.list->select(0);
        vorlent::testing::give_keyboard_focus(frame);
        vorlent::testing::press_key(frame, keyval, vorlent::testing::kCtrl);
      };
    };
    wxWeakRef<upload::VideoUploadDialog> upload_form;
    playback::LiveDanmakuList live;
    for (int i = 1; i <= 3; ++i) live.add({"12:00:0" + std::to_string(i), "用户", "弹幕" + std::to_string(i)});
    wxWeakRef<download::ProgressFrame> progress;
    auto open_progress = [&](download::ProgressFrame* w) {
      progress = w;
      open_window = w;
      scope = w;
      vorlent::testing::pump(200);
      vorlent::testing::give_keyboard_focus(w);
      vorlent::testing::pump(100);
    };

    const std::map<std::string, vorlent::testing::ScriptAction> actions = {
        // Choices: the search type of the main window, the comments' order,
        // the upload form's two, batch download's two.
        {"main", [&](const auto&) {
           scope = frame;
           vorlent::testing::give_keyboard_focus(frame);
         }},
        {"comments", [&](const auto&) { show(new app::CommentsDialog(frame, s, 170001, "视频")); }},
        {"upload", [&](const auto&) {
           upload::UploadContext c;
           c.client = s.client;
           c.dialogs = dialogs;
           c.gate = gate;
           c.open_browser = [](const std::string&) {};
           c.speak = [](const std::string&) {};
           c.app_post = ui::window_post(frame, gate);
           upload_form = new upload::VideoUploadDialog(nullptr, c);
           show(upload_form);
         }},
        // The form's two suggestions; the answer opens a modal choice.
        {"category", [&](const auto&) {
           if (!upload_form) return;
           upload_form->add_video_file(video.string());
           upload_form->title_ctrl()->SetValue(app::u8("教程"));
           upload_form->on_predict_tid();
         }},
        {"tags", [&](const auto&) {
           if (upload_form) upload_form->on_predict_tags();
         }},
        // The row actions' choices, by their keys: the coin count, the folder.
        {"coin", main_key_opening_modal(GDK_KEY_w)},
        {"favorite", [&](const std::function<void()>& started) {
           fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
           main_key_opening_modal(GDK_KEY_e)(started);
         }},
        {"ai_summary", [&](const auto&) {
           playback::AiSummaryView view;
           view.summary = "视频的总结";
           view.outline = {{"00:00", "开头", "要点一 | 要点二", 0}, {"01:35", "中段", "要点三", 95},
                           {"03:10", "结尾", "要点四", 190}};
           show(new playback::AiSummaryDialog(frame, "视频甲", view, [](std::int64_t) {}));
         }},
        {"bangumi", [&](const auto&) {
           service::Json episodes = {{{"title", "1"}, {"long_title", "开端"}}, {{"title", "2"}, {"long_title", "转折"}}};
           show(new social::BangumiEpisodeDialog(frame, "番剧甲", episodes, service::Json::object()));
         }},
        {"interactive", [&](const auto&) {
           show(new playback::InteractiveVideoChoiceDialog(frame, "互动视频", {{1, "走左边", 11}, {2, "走右边", 12}}));
         }},
        {"focus_front", [&](const auto&) {
           if (wxTopLevelWindow* w = front()) vorlent::testing::give_keyboard_focus(w);
         }},
        {"down", key_to_front(GDK_KEY_Down)},
        {"right", key_to_front(GDK_KEY_Right)},
        {"tab", key_to_front(GDK_KEY_Tab)},
        {"escape_front", key_to_front(GDK_KEY_Escape)},
        {"batch", [&](const auto&) {
           std::vector<service::Json> rows = {{{"title", "甲视频"}, {"author", "UP甲"}, {"bvid", "BV1"}},
                                              {{"title", "乙视频"}, {"bvid", "BV2"}}};
           show(new download::BatchDownloadDialog(frame, rows, nullptr, dialogs));
         }},
        // The first and second choice of the window in front, in creation order.
        {"focus_choice_0", [&](const auto&) { focus_choice(0); }},
        {"focus_choice_1", [&](const auto&) { focus_choice(1); }},
        // A pick as the keyboard makes it: the selection, then its event.
        {"choose_second", [&](const auto&) {
           if (!choice) return;
           choice->SetSelection(1);
           wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
           e.SetEventObject(choice);
           e.SetInt(1);
           choice->ProcessWindowEvent(e);
         }},
        // The two danmaku lists and their status bars.
        {"danmaku", [&](const auto&) {
           std::vector<playback::Danmaku> d = {{1.5, "第一条"}, {3.0, "第二条"}, {7.25, "第三条"}};
           show(new playback::DanmakuListWindow(d, [](double) { return true; }, {}));
         }},
        {"live", [&](const auto&) { show(new playback::LiveDanmakuListWindow(&live, {})); }},
        // The progress windows, running and failed.
        {"single", [&](const auto&) { open_progress(new download::DownloadProgressDialog(frame, "视频甲", dialogs, gate)); }},
        {"audio", [&](const auto&) {
           open_progress(new download::AudioDownloadProgressDialog(frame, "歌曲甲", dialogs, gate));
         }},
        {"batch_progress", [&](const auto&) {
           open_progress(new download::BatchDownloadProgressDialog(frame, 3, false, dialogs, gate));
         }},
        {"fail", [&](const auto&) {
           if (auto* w = dynamic_cast<download::DownloadProgressDialog*>(progress.get())) w->set_complete(false, "网络错误");
           if (auto* w = dynamic_cast<download::AudioDownloadProgressDialog*>(progress.get())) w->set_complete(false, "网络错误");
           if (auto* w = dynamic_cast<download::BatchDownloadProgressDialog*>(progress.get())) w->set_error("网络错误");
         }},
        {"progress_half", [&](const auto&) {
           if (auto* w = dynamic_cast<download::DownloadProgressDialog*>(progress.get())) w->update_video_progress(50.0);
           if (auto* w = dynamic_cast<download::AudioDownloadProgressDialog*>(progress.get())) w->update_progress(50.0);
         }},
        {"escape", [&](const auto&) {
           if (progress) vorlent::testing::press_key(progress, GDK_KEY_Escape);
         }},
        // Blocking boxes: `started` lets the script go on while they wait.
        {"box", [&](const std::function<void()>& started) {
           started();
           dialogs->message(frame, app::u8("程序版本信息"), app::u8("关于程序"), ui::BoxKind::Information);
         }},
        {"error_box", [&](const std::function<void()>& started) {
           started();
           dialogs->message(frame, app::u8("找不到文件"), app::u8("文件未找到"), ui::BoxKind::Error);
         }},
        {"question", [&](const std::function<void()>& started) {
           started();
           dialogs->ask_yes_no_default_no(frame, app::u8("确定要退出吗？"), app::u8("确认退出"));
         }},
        {"prompt", [&](const std::function<void()>& started) {
           started();
           dialogs->ask_text(frame,
                             app::u8("当前时间: 00:10\n总时长: 03:00\n\n请输入要跳转的时间:\n"
                                     "- SS (如 90)"),
                             app::u8("时间跳转"));
         }},
        {"close", [&](const auto&) {
           if (open_window) open_window->Destroy();
           open_window = nullptr;
           progress = nullptr;
           choice = nullptr;
           scope = nullptr;
           vorlent::testing::pump(150);
         }},
    };

    code = vorlent::testing::run_atspi_script(script, actions);
    vorlent::testing::close_check_windows(frame);
  }
  return code;
}
