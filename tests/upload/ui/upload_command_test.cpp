// Ctrl+U in the real main window against the fake service: the login
// check, the form and the progress window, end to end.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <fstream>

#include "support/fake_upload.h"
#include "support/key_answered_boxes.h"
#include "support/list_window.h"
#include "support/temp_folder.h"
#include "upload/ui/upload_feature.h"
#include "upload/ui/video_upload_dialog.h"
#include "upload/ui/video_upload_progress_dialog.h"

// Runs a window of ours as the user would: `act` fills or drives it and
// gives the code the modal show returns.
template <class Dialog>
class RunModal : public wxExpectModalBase<Dialog> {
 public:
  explicit RunModal(std::function<int(Dialog*)> act) : act_(std::move(act)) {}

 protected:
  int OnInvoked(Dialog* dlg) const override { return act_(dlg); }
  std::function<int(Dialog*)> act_;
};

// Runs `script` inside the real modal loop of each window of type Dialog as
// it opens (the code that opened it waits in ShowModal meanwhile).
template <class Dialog>
class WhileModal : public wxModalDialogHook {
 public:
  explicit WhileModal(std::function<void(Dialog*)> script) : script_(std::move(script)) { Register(); }
  ~WhileModal() override { Unregister(); }

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* d = dynamic_cast<Dialog*>(dialog)) {
      wxTheApp->CallAfter([this, d] {
        script_(d);
        // A script that stopped early leaves no window waiting.
        if (d->IsModal()) d->EndModal(wxID_CANCEL);
      });
    }
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
  std::function<void(Dialog*)> script_;
};

using namespace vorlent;
using namespace vorlent::testing;

namespace {

struct FileDialogs : RecordingDialogs {
  std::optional<wxString> cover;
  std::optional<wxString> pick_existing_file(wxWindow*, const wxString&, const wxString&) override { return cover; }
};

// Real boxes, closed by Enter; the cover chosen as the file dialog would.
struct BoxesAndFiles : KeyAnsweredBoxes {
  std::optional<wxString> cover;
  std::optional<wxString> pick_existing_file(wxWindow*, const wxString&, const wxString&) override { return cover; }
};

struct UploadCommand : ListWindow {
  std::shared_ptr<FileDialogs> files = std::make_shared<FileDialogs>();
  TempFolder folder{"upcmd"};
  std::filesystem::path dir = folder.path();
  void SetUp() override {
    ListWindow::SetUp();
    dialogs = files;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(getenv("HOME")) / ".bilibili", ec);
  }
  std::string file(const std::string& name, size_t size) {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
    return (dir / name).string();
  }
};

}  // namespace

TEST_F(UploadCommand, LoginIsCheckedFirst) {
  fake.get("/x/web-interface/nav", Reply::envelope(0, {{"isLogin", false}}));
  ASSERT_TRUE(open(false));
  key('u', kCtrl);
  ASSERT_TRUE(pump_until([&] { return !files->boxes.empty(); }));
  EXPECT_EQ(files->boxes.back(), std::make_pair(std::string("请先登录"), std::string("提示")));

  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  key('u', kCtrl);
  ASSERT_TRUE(pump_until([&] { return files->boxes.size() == 2; }));
  EXPECT_EQ(files->boxes.back().first, "打开投稿对话框失败: 账号未登录");
  EXPECT_EQ(files->boxes.back().second, "错误");
}

TEST_F(UploadCommand, CtrlUUploadsAndShowsTheId) {
  FakeUpload up(fake, 1048576);
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  fake.on("GET", kCreatorHost, "/x/web/archives", Reply::envelope(0, {{"arc_audits", service::Json::array()}}));
  ASSERT_TRUE(open(false));
  shell().client->set_cookies_from_dict({{"SESSDATA", "s"}, {"bili_jct", "j"}});
  std::vector<std::string> opened;
  frame->upload().open_browser = [&](const std::string& url) { opened.push_back(url); };
  std::vector<std::string> spoken;
  frame->upload().speak = [&](const std::string& t) { spoken.push_back(t); };
  files->cover = ui::u8(file("c.png", 100));
  std::string video = file("第一集.mp4", 2 * 1048576 + 5);
  bool form_seen = false, progress_done = false;
  std::string log;
  wxTEST_DIALOG(
      {
        key('u', kCtrl);
        ASSERT_TRUE(pump_until([&] { return progress_done; }, 30000));
      },
      RunModal<upload::VideoUploadDialog>([&](upload::VideoUploadDialog* d) {
        form_seen = ui::to_utf8(d->GetTitle()) == "视频投稿";
        d->add_video_file(video);
        d->category_choice()->SetSelection(2);
        d->tag_ctrl()->SetValue(ui::u8("生活"));
        d->on_select_cover();
        d->on_start_upload();
        return d->GetReturnCode();
      }),
      RunModal<upload::VideoUploadProgressDialog>([&](upload::VideoUploadProgressDialog* d) {
        d->Show();
        pump_until([&] { return d->close_button()->IsEnabled(); }, 30000);
        log = ui::to_utf8(d->log_field()->GetValue());
        progress_done = true;
        return wxID_OK;
      }));
  EXPECT_TRUE(form_seen);
  EXPECT_NE(log.find("BV号: BV181vnexEmB"), std::string::npos) << log;
  service::Json body = up.submission();
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body["title"], "第一集");
  EXPECT_EQ(body["tid"], 160);
  EXPECT_EQ(body["videos"][0]["filename"], kUploadName);
  EXPECT_EQ(up.puts().size(), 3u);
  // The question of the success box went through the seam and was answered no.
  bool asked = false;
  for (const auto& b : files->boxes) asked = asked || b.second == "投稿成功";
  EXPECT_TRUE(asked);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(spoken.empty());
}

namespace {

// Everything the user put into the form, as it shows.
struct FormInput {
  std::vector<std::string> files, rows;
  std::string title, category, copyright, source, tag, desc, cover_path, cover_field;
  bool source_enabled;
  bool operator==(const FormInput&) const = default;
};

FormInput input_of(upload::VideoUploadDialog* d) {
  FormInput in;
  in.files = d->video_files();
  for (int i = 0; i < d->file_list()->GetItemCount(); ++i)
    in.rows.push_back(ui::to_utf8(d->file_list()->GetTextValue(static_cast<unsigned>(i), 1)));
  in.title = ui::to_utf8(d->title_ctrl()->GetValue());
  in.category = ui::to_utf8(d->category_choice()->GetStringSelection());
  in.copyright = ui::to_utf8(d->copyright_choice()->GetStringSelection());
  in.source = ui::to_utf8(d->source_ctrl()->GetValue());
  in.source_enabled = d->source_ctrl()->IsEnabled();
  in.tag = ui::to_utf8(d->tag_ctrl()->GetValue());
  in.desc = ui::to_utf8(d->desc_ctrl()->GetValue());
  in.cover_path = d->cover_path();
  in.cover_field = ui::to_utf8(d->cover_ctrl()->GetValue());
  return in;
}

// Whether GTK's focus in the window lies on `control` (a choice's button, a
// data view's tree view) and the control really has it.
bool focus_on(wxWindow* control) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(wxGetTopLevelParent(control)->GetHandle()));
  auto* outer = static_cast<GtkWidget*>(control->GetHandle());
  return focus && (focus == outer || gtk_widget_is_ancestor(focus, outer)) && gtk_widget_has_focus(focus);
}

using UploadForm = upload::VideoUploadDialog;

struct FailedCheck {
  const char* name;
  std::function<void(UploadForm*)> spoil, mend;
  const char* message;
  std::function<wxWindow*(UploadForm*)> at_fault;
};

}  // namespace

// "开始上传" pressed by key with a check failing: the box is the form's, the
// form stays with everything in it, and the focus is on what mends it; the
// upload starts only once every check passes, with what the form held.
TEST_F(UploadCommand, AFailedCheckKeepsTheFormAndFocusesTheField) {
  FakeUpload up(fake, 1048576);
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  fake.on("GET", kCreatorHost, "/x/web/archives", Reply::envelope(0, {{"arc_audits", service::Json::array()}}));
  auto boxes = std::make_shared<BoxesAndFiles>();
  dialogs = boxes;
  ASSERT_TRUE(open(false));
  shell().client->set_cookies_from_dict({{"SESSDATA", "s"}, {"bili_jct", "j"}});
  frame->upload().speak = [](const std::string&) {};
  const std::string video = file("第一集.mp4", 1048576 + 5);
  boxes->cover = ui::u8(file("c.png", 100));

  // Each case spoils its own field of a form filled but for the cover; the
  // checks before it pass, so it is the one that fails.
  const FailedCheck table[] = {
      {"no file",
       [](UploadForm* d) {
         d->file_list()->SelectRow(0);
         d->on_remove_video();
       },
       [&](UploadForm* d) { d->add_video_file(video); }, "请至少添加一个视频文件",
       [](UploadForm* d) -> wxWindow* { return d->file_list(); }},
      {"blank title", [](UploadForm* d) { d->title_ctrl()->SetValue(" \t "); },
       [](UploadForm* d) { d->title_ctrl()->SetValue(ui::u8(" 第一集 ")); }, "请填写稿件标题",
       [](UploadForm* d) -> wxWindow* { return d->title_ctrl(); }},
      {"no category", [](UploadForm* d) { d->category_choice()->SetSelection(wxNOT_FOUND); },
       [](UploadForm* d) { d->category_choice()->SetSelection(2); }, "请选择分区",
       [](UploadForm* d) -> wxWindow* { return d->category_choice(); }},
      {"blank tags", [](UploadForm* d) { d->tag_ctrl()->SetValue("  "); },
       [](UploadForm* d) { d->tag_ctrl()->SetValue(ui::u8(" 生活,日常 ")); }, "请填写至少一个标签",
       [](UploadForm* d) -> wxWindow* { return d->tag_ctrl(); }},
      {"repost without a source",
       [](UploadForm* d) {
         d->copyright_choice()->SetSelection(1);
         d->on_copyright_change();
         d->source_ctrl()->SetValue(" ");
       },
       [](UploadForm* d) { d->source_ctrl()->SetValue(" https://example.org/v "); }, "转载稿件必须填写来源",
       [](UploadForm* d) -> wxWindow* { return d->source_ctrl(); }},
      {"no cover", [](UploadForm*) {}, nullptr, "请选择封面图片",
       [](UploadForm* d) -> wxWindow* { return d->cover_button(); }},
  };

  bool form_passed = false, form_over = false, progress_over = false, uploaded = false;
  WhileModal<UploadForm> fill([&](UploadForm* d) {
    struct Over {
      bool& flag;
      ~Over() { flag = true; }
    } over{form_over};
    give_keyboard_focus(d);
    d->add_video_file(video);
    d->title_ctrl()->SetValue(ui::u8(" 第一集 "));
    d->category_choice()->SetSelection(2);
    d->tag_ctrl()->SetValue(ui::u8(" 生活,日常 "));
    d->desc_ctrl()->SetValue(ui::u8(" 简介 "));
    auto press_start = [&] {
      d->start_button()->SetFocus();
      pump_until([&] { return focus_on(d->start_button()); });
      press_key(d, GDK_KEY_Return);
    };
    for (const auto& c : table) {
      SCOPED_TRACE(c.name);
      c.spoil(d);
      const FormInput before = input_of(d);
      const size_t shown = boxes->shown.size();
      press_start();
      ASSERT_TRUE(pump_until([&] { return boxes->shown.size() == shown + 1; }, 8000));
      const auto& box = boxes->shown.back();
      EXPECT_EQ(box.text, c.message);
      EXPECT_EQ(box.title, "提示");
      EXPECT_EQ(box.kind, app::BoxKind::Warning);
      EXPECT_EQ(box.parent, d) << "the box is the form's";
      EXPECT_TRUE(d->IsModal() && d->IsShown()) << "the form stays open";
      EXPECT_TRUE(input_of(d) == before) << "every input kept";
      // The box has closed; the window manager hands the form the keyboard.
      give_keyboard_focus(d);
      wxWindow* at = c.at_fault(d);
      EXPECT_TRUE(pump_until([&] { return focus_on(at); })) << "the focus is on the control that mends it";
      EXPECT_EQ(wxWindow::FindFocus(), at);
      if (c.mend) c.mend(d);
    }
    // The focus is on "选择封面": Space chooses the cover.
    press_key(d, GDK_KEY_space);
    ASSERT_TRUE(pump_until([&] { return !d->cover_path().empty(); }));
    EXPECT_EQ(ui::to_utf8(d->cover_ctrl()->GetValue()), "c.png");
    const size_t shown = boxes->shown.size();
    press_start();
    EXPECT_TRUE(pump_until([&] { return !d->IsModal(); }, 8000)) << "every check passed: the form ends";
    EXPECT_EQ(boxes->shown.size(), shown);
    form_passed = true;
  });
  WhileModal<upload::VideoUploadProgressDialog> watch([&](upload::VideoUploadProgressDialog* d) {
    uploaded = pump_until([&] { return d->close_button()->IsEnabled(); }, 30000);
    progress_over = true;
    d->EndModal(wxID_OK);
  });
  key('u', kCtrl);
  ASSERT_TRUE(pump_until([&] { return progress_over || (form_over && !form_passed); }, 60000));
  ASSERT_TRUE(form_passed);
  ASSERT_TRUE(uploaded);

  // The upload ran with what the form held.
  service::Json body = up.submission();
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body["title"], "第一集");
  EXPECT_EQ(body["tid"], 160);
  EXPECT_EQ(body["tag"], "生活,日常");
  EXPECT_EQ(body["desc"], "简介");
  EXPECT_EQ(body["copyright"], 2);
  EXPECT_EQ(body["source"], "https://example.org/v");
  EXPECT_EQ(body["videos"].size(), 1u);
}
