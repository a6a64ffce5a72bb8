// The progress window against the fake creator and upload hosts: success,
// pause, cancel, failures, closing, and what is spoken.
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "upload/ui/video_upload_progress_dialog.h"
#include "upload_window.h"

using namespace vorlent;
using namespace vorlent::testing;
using ui::to_utf8;
using upload::VideoUploadProgressDialog;

namespace {

// Fixture for one progress window over a prepared record. SetUp fills the title, category, tag and
// cover; a test adds its video files and arranges the fake hosts before open(), since the upload
// gets under way once the window is up.
struct Progress : UploadWindow {
  VideoUploadProgressDialog* dlg = nullptr;
  upload::UploadRecord record;
  void SetUp() override {
    UploadWindow::SetUp();
    record.title = "标题";
    record.tid = 17;
    record.tag = "a";
    record.cover_path = file("cover.png", 200);
  }
  VideoUploadProgressDialog* open() {
    dlg = new VideoUploadProgressDialog(nullptr, context(), record);
    dlg->Show();
    pump(20);
    return dlg;
  }
  // Held chunks are let go first, so an upload still waiting on the fake host can move on before
  // its window goes. Destroy() on a top-level window is deferred, and the pump lets it happen
  // before the base fixture is torn down.
  void TearDown() override {
    up.release_chunks();
    if (dlg) dlg->Destroy();
    pump(100);
    UploadWindow::TearDown();
  }
  std::string log_text() { return to_utf8(dlg->log_field()->GetValue()); }
  // Matches a whole log line: the "] " before it ends the line's prefix and the newline closes it,
  // so a longer line that merely starts with the same words does not count.
  bool logged(const std::string& line) { return log_text().find("] " + line + "\n") != std::string::npos; }
  bool finished() { return dlg->close_button()->IsEnabled(); }
};

}  // namespace

// The success path from first labels to Esc. The single answer, true, is the yes to the question
// whether to open the video page, so exactly one address must reach the browser.
TEST_F(Progress, UploadsAndShowsTheId) {
  record.video_files = {file("视频.mp4", 3 * 1048576)};
  dialogs->answers = {true};
  // Held until the focus is seen, so the end of the upload cannot move it first.
  up.hold_chunks();
  // Built by hand instead of through open(), which pumps events: the starting texts have to be
  // read before the upload can change them.
  dlg = new VideoUploadProgressDialog(nullptr, context(), record);
  EXPECT_EQ(to_utf8(dlg->GetTitle()), "上传进度");
  EXPECT_EQ(to_utf8(dlg->overall_label()->GetLabel()), "准备上传...");
  EXPECT_EQ(to_utf8(dlg->current_label()->GetLabel()), "等待开始...");
  EXPECT_FALSE(dlg->close_button()->IsEnabled());
  dlg->Show();
  focus_toplevel(dlg);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dlg->pause_button(); }, 10000));
  up.release_chunks();
  ASSERT_TRUE(pump_until([&] { return !dialogs->questions.empty(); }, 20000));
  const auto& q = dialogs->questions.back();
  EXPECT_EQ(q.title, "投稿成功");
  EXPECT_EQ(q.text,
            "投稿成功！\n\nBV号: BV181vnexEmB\n视频地址: https://www.bilibili.com/video/BV181vnexEmB"
            "\n\n是否在浏览器中打开视频页面？");
  EXPECT_EQ(browser, (std::vector<std::string>{"https://www.bilibili.com/video/BV181vnexEmB"}));
  EXPECT_EQ(dlg->overall_gauge()->GetValue(), 100);
  EXPECT_EQ(to_utf8(dlg->overall_label()->GetLabel()), "上传完成！");
  EXPECT_EQ(dlg->current_gauge()->GetValue(), 100);
  EXPECT_EQ(to_utf8(dlg->current_label()->GetLabel()), "完成: 视频.mp4");
  EXPECT_TRUE(logged("BV号: BV181vnexEmB"));
  EXPECT_TRUE(logged("封面上传成功: https://archive.biliimg.com/bfs/archive/77906db03b1eefac02613de184afad03f7bc58d7.jpg"));
  EXPECT_FALSE(dlg->pause_button()->IsEnabled());
  EXPECT_FALSE(dlg->cancel_button()->IsEnabled());
  EXPECT_TRUE(dlg->close_button()->IsEnabled());
  EXPECT_EQ(up.submission()["videos"][0]["filename"], kUploadName);
  EXPECT_EQ(up.submission()["videos"][0]["cid"].get<std::int64_t>(), kSampleBizId);
  EXPECT_EQ(spoken.front(), "开始上传视频 1/1: 视频.mp4");
  EXPECT_EQ(spoken.back(), "视频 1/1 上传完成") << "the box says the outcome";
  for (const auto* secret : {"sess-secret", "jct-secret"}) EXPECT_EQ(log_text().find(secret), std::string::npos);

  press_key(dlg, GDK_KEY_Escape);
  pump(30);
  EXPECT_FALSE(dlg->IsShown()) << "Esc closes once 关闭 is enabled";
}

// Four 1 MiB chunks make up the file. Pausing during the cover still lets three of them out; the
// fourth must wait for the second click, which brings the count from 3 to 4.
TEST_F(Progress, PauseHoldsTheChunksAndTheGauges) {
  record.video_files = {file("p.mp4", 4 * 1048576)};
  up.set_chunk_size(1048576);
  // The pause is pressed while the cover goes up.
  fake.on("POST", kCreatorHost, "/x/vu/web/cover/up",
          Reply::sample("member.bilibili.com/x/vu/web/cover/up.json").after(std::chrono::milliseconds(300)));
  open();
  // The cover's reply is delayed by 300 ms, so once this line is logged the click lands before any
  // chunk is sent.
  ASSERT_TRUE(pump_until([&] { return logged("开始上传封面..."); }));
  click(dlg->pause_button());
  EXPECT_EQ(to_utf8(dlg->pause_button()->GetLabel()), "继续");
  EXPECT_TRUE(dlg->flags().paused);
  ASSERT_TRUE(pump_until([&] { return up.puts().size() >= 3; }, 10000));
  // Gives a fourth chunk time to turn up if the pause did not hold it; without this wait the count
  // of 3 would prove little.
  pump(400);
  EXPECT_EQ(up.puts().size(), 3u) << "no new chunk while paused";
  // Three chunks have reached the host, yet the gauges stay where they were when the file began: 0
  // for the file, 10 overall.
  EXPECT_EQ(dlg->current_gauge()->GetValue(), 0);
  EXPECT_EQ(dlg->overall_gauge()->GetValue(), 10);
  EXPECT_TRUE(logged("已暂停"));
  EXPECT_NE(std::find(spoken.begin(), spoken.end(), "已暂停"), spoken.end());

  click(dlg->pause_button());
  EXPECT_EQ(to_utf8(dlg->pause_button()->GetLabel()), "暂停");
  EXPECT_TRUE(pump_until([&] { return logged("继续上传"); }));
  ASSERT_TRUE(pump_until([&] { return !dialogs->questions.empty(); }, 20000));
  EXPECT_EQ(up.puts().size(), 4u);
  EXPECT_TRUE(browser.empty()) << "No leaves the browser alone";
  // Spoken once per tenth of the file as its chunks come in.
  EXPECT_NE(std::find(spoken.begin(), spoken.end(), "当前文件 50%"), spoken.end());
}

// Both files are one chunk each. The first passes and the second is held, so the cancel falls in
// the last file, where no later file is left to notice it before the submission step.
TEST_F(Progress, CancelInTheLastFileSubmitsNothing) {
  record.video_files = {file("a.mp4", 1000), file("b.mp4", 1000)};
  up.hold_chunks(/*after=*/1);  // the first file's one chunk goes through
  open();
  ASSERT_TRUE(pump_until([&] { return up.puts().size() == 1; }, 10000));
  // One waiting chunk together with two preuploads shows that it is the second file that is in
  // flight, not the first.
  ASSERT_TRUE(pump_until([&] { return up.chunks_waiting() == 1 && up.preuploads() == 2; }, 10000));
  dialogs->answers = {true};
  click(dlg->cancel_button());
  EXPECT_EQ(dialogs->questions.back().text, "确定要取消上传吗？");
  EXPECT_TRUE(pump_until([&] { return logged("正在取消..."); }));
  EXPECT_FALSE(dlg->cancel_button()->IsEnabled());
  EXPECT_FALSE(dlg->pause_button()->IsEnabled());
  up.release_chunks();
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kUposPath).size() >= 6; }, 10000));
  // Leaves time for a submission to be sent after the released chunk, so that the zero count below
  // means it was really withheld.
  pump(400);
  EXPECT_EQ(fake.count("/x/vu/web/add/v3"), 0u);
  EXPECT_FALSE(logged("用户取消上传"));
  EXPECT_FALSE(logged("提交稿件..."));
  EXPECT_FALSE(dlg->close_button()->IsEnabled());
  EXPECT_TRUE(dialogs->boxes.empty());

  // Closing through the frame asks; No keeps the window.
  dialogs->answers = {false, true};
  // Answers are used in order: the first Close() takes false and the window stays, the second
  // takes true and hides it.
  dlg->Close();
  pump(20);
  EXPECT_EQ(dialogs->questions.back().text, "上传正在进行中，确定要关闭吗？");
  EXPECT_TRUE(dlg->IsShown());
  dlg->Close();
  pump(20);
  EXPECT_FALSE(dlg->IsShown());
  press_key(dlg, GDK_KEY_Escape);  // nothing while 关闭 is disabled
}

// Runs each failure in a Progress of its own, because a fixture holds one window, one record and
// one set of recorded boxes.
TEST_F(Progress, FailuresShowTheBoxWithoutOwnerAndTheErrorStep) {
  // box_start is compared as a prefix, as the rest of the message depends on the cause. preupload
  // tells whether the upload got as far as the video: a missing cover stops it earlier, the other
  // two cases do not.
  struct Case {
    const char* name;
    std::function<void(Progress&)> arrange;
    std::string box_start;
    bool preupload;
  };
  std::vector<Case> cases = {
      {"chunk failing ten times", [](Progress& p) { p.up.fail_part(1, 10); },
       "上传失败: 上传分片1失败（已重试10次）: ", true},
      {"no bvid", [](Progress& p) {
         p.fake.on("POST", kCreatorHost, "/x/vu/web/add/v3", Reply::envelope(0, {{"aid", 5}}));
       }, "上传失败: 提交稿件失败: ", true},
      {"missing cover", [](Progress& p) { p.record.cover_path = (p.dir / "nothing.jpg").string(); },
       "上传失败: 读取封面失败: 文件不存在: ", false},
  };
  for (auto& c : cases) {
    Progress p;
    p.nested = true;
    p.SetUp();
    p.record.video_files = {p.file("v.mp4", 1500)};
    // Has to come before open(): the cover path and the fake replies must be in place when the
    // upload starts.
    c.arrange(p);
    p.open();
    ASSERT_TRUE(pump_until([&] { return p.finished(); }, 20000)) << c.name;
    ASSERT_TRUE(pump_until([&] { return !p.dialogs->boxes.empty(); })) << c.name;
    const auto& box = p.dialogs->boxes.back();
    EXPECT_EQ(box.text.rfind(c.box_start, 0), 0u) << c.name << ": " << box.text;
    EXPECT_EQ(box.title, "错误");
    EXPECT_EQ(box.parent, nullptr) << c.name;
    EXPECT_EQ(box.kind, ui::BoxKind::Error);
    // The box and the log carry the same text, and logged() wants it as one full line.
    EXPECT_TRUE(p.logged(box.text)) << c.name;
    EXPECT_TRUE(p.dialogs->questions.empty()) << "no success box: " << c.name;
    EXPECT_TRUE(p.browser.empty());
    EXPECT_EQ(p.up.preuploads() > 0, c.preupload) << c.name;
    EXPECT_FALSE(p.dlg->pause_button()->IsEnabled());
    EXPECT_EQ(to_utf8(p.dlg->cancel_button()->GetLabel()), "关闭") << c.name;
    EXPECT_TRUE(p.dlg->cancel_button()->IsEnabled());
    click(p.dlg->cancel_button());
    EXPECT_FALSE(p.dlg->IsShown()) << "the relabelled button closes: " << c.name;
    // The test framework tears down only the outer fixture, so the inner one is ended by hand, as
    // its SetUp was called by hand.
    p.TearDown();
  }
}

// The upload outlives its window: closing sets the cancelled flag while a chunk is held, the
// window is destroyed, and the later failure must be reported without touching it.
TEST_F(Progress, AWindowClosedMidUploadGetsNothingAndTheFailureBoxStillShows) {
  record.video_files = {file("v.mp4", 1000)};
  up.hold_chunks();
  open();
  ASSERT_TRUE(pump_until([&] { return up.chunks_waiting() == 1; }, 10000));
  dialogs->answers = {true};
  dlg->Close();
  EXPECT_TRUE(dlg->flags().cancelled);
  dlg->Destroy();
  // Cleared so that TearDown does not call Destroy() on a window that is already gone.
  dlg = nullptr;
  pump(50);
  // The chunk then fails for good: the box has no owner and still shows.
  up.fail_part(1, 100);
  // Comes after fail_part, or the held chunk could succeed. 100 failures are well above the ten
  // retries, so no attempt gets through.
  up.release_chunks();
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 20000));
  EXPECT_EQ(dialogs->boxes.back().text.rfind("上传失败: 上传分片1失败", 0), 0u);
  EXPECT_EQ(fake.count("/x/vu/web/add/v3"), 0u);
}
