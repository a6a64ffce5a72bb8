// Ctrl+U in the real main window against the fake service: the login
// check, the form and the progress window, end to end.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <fstream>

#include "support/fake_upload.h"
#include "support/list_window.h"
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

using namespace vorlent;
using namespace vorlent::testing;

namespace {

struct FileDialogs : RecordingDialogs {
  std::optional<wxString> cover;
  std::optional<wxString> pick_existing_file(wxWindow*, const wxString&, const wxString&) override { return cover; }
};

struct UploadCommand : ListWindow {
  std::shared_ptr<FileDialogs> files = std::make_shared<FileDialogs>();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorlent-upcmd-" + std::to_string(::getpid()));
  void SetUp() override {
    ListWindow::SetUp();
    dialogs = files;
    std::filesystem::create_directories(dir);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(getenv("HOME")) / ".bilibili", ec);
  }
  void TearDown() override {
    ListWindow::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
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
        return wxID_OK;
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
