// The update window under Xvfb, downloading from a local https server: its
// shape, the refused close, the cancel question, and the three ends.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <filesystem>

#include "desktop/ui/update_frame.h"
#include "support/gui_keys.h"
#include "update_server.h"
#include "zip_maker.h"
#include "support/temp_folder.h"

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;
using testing::pump_until;
using testing::UpdateServer;

// What one call of the message callback carried. options() records it where a real box would block
// the test.
struct Box {
  std::string text, title;
  UpdateBoxKind kind;
};

// Runs the real window and a real download, but replaces what would reach outside the test: boxes,
// questions, waits and the end of the process.
class UpdateFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vorlent::testing::make_temp_folder("frame");
    program_ = root_ / "vorlent";
    fs::create_directories(program_);
    config_.version = "9.0";
    config_.download_url = server_.archive_url();
  }
  // Destroy() only schedules the deletion, and the pump carries it out before the folder is
  // removed. A test that destroys the window itself sets frame_ to null, so it is not destroyed
  // twice.
  void TearDown() override {
    if (frame_) frame_->Destroy();
    testing::pump(50);
    vorlent::testing::remove_tree(root_);
  }

  // The callbacks capture the fixture, so the window must not outlive it.
  UpdateUiOptions options() {
    UpdateUiOptions o;
    o.network = server_.network();
    o.program_dir = program_;
    o.before_restart = [this] { ++restarts_; };
    // Records the status and returns, so the test goes on where the real program would have ended.
    o.end_process = [this](int status) { ended_with_ = status; };
    // Takes out the waits, so the retries in the failure test run without a pause.
    o.sleep = [](double) {};
    o.message = [this](wxWindow*, const std::string& text, const std::string& title,
                       UpdateBoxKind kind) { boxes_.push_back({text, title, kind}); };
    o.ask = [this](wxWindow*, const std::string& text, const std::string& title) {
      // Text and title are joined with a bar, so one comparison covers both.
      questions_.push_back(text + "|" + title);
      return answer_yes_;
    };
    return o;
  }
  void open() { frame_ = run_update_ui_and_exit(config_, options()); }
  bool ended() const { return ended_with_ >= 0; }
  // Presses the button with a real key. The wait ends as soon as questions_ has an entry, so a
  // second press in the same test returns at once and the caller must wait for the result itself.
  void press_cancel() {
    frame_->cancel_button()->SetFocus();
    testing::pump(20);
    testing::press_key(frame_, GDK_KEY_space);
    pump_until([this] { return !questions_.empty(); }, 1000);
  }

  UpdateServer server_;
  fs::path root_, program_;
  UpdateConfig config_;
  UpdateFrame* frame_ = nullptr;
  std::vector<Box> boxes_;
  std::vector<std::string> questions_;
  bool answer_yes_ = false;
  // -1 means that the program has not been ended; ended() relies on real statuses being 0 or more.
  int ended_with_ = -1;
  std::atomic<int> restarts_{0};
};

TEST_F(UpdateFrameTest, ShapeAndRefusedCloseThenCancel) {
  // The body never finishes by itself, so the window can be tested in the middle of a download.
  server_.set_archive("", UpdateServer::Mode::SlowEndless);
  open();
  EXPECT_EQ(frame_->GetTitle().ToStdString(wxConvUTF8), "Vorlent更新");
  EXPECT_EQ(frame_->GetSize(), wxSize(420, 180));
  EXPECT_EQ(frame_->cancel_button()->GetLabel().ToStdString(wxConvUTF8), "取消");
  EXPECT_EQ(frame_->gauge()->GetRange(), 100);
  ASSERT_TRUE(pump_until([this] { return server_.slow_pieces_sent() > 2; }));

  // A close request only shows the box; the download goes on.
  EXPECT_FALSE(frame_->Close());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kCloseRefusedText);
  EXPECT_EQ(boxes_[0].title, "提示");
  EXPECT_EQ(boxes_[0].kind, UpdateBoxKind::Information);
  EXPECT_TRUE(frame_->IsShown());
  int pieces = server_.slow_pieces_sent();
  // At least three more pieces must leave the server after the refused close, which shows that the
  // transfer was not stopped.
  ASSERT_TRUE(pump_until([&] { return server_.slow_pieces_sent() > pieces + 2; }));
  EXPECT_TRUE(fs::exists(program_ / TEMP_ZIP_NAME));

  // "No" changes nothing.
  press_cancel();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], std::string(kCancelQuestion) + "|取消更新");
  // Gives a wrongly started cancel time to show before the checks.
  testing::pump(100);
  EXPECT_FALSE(frame_->cancel_requested());
  EXPECT_FALSE(ended());

  // "Yes" ends the download, deletes the partial archive and the program.
  answer_yes_ = true;
  press_cancel();
  ASSERT_TRUE(pump_until([this] { return ended(); }));
  EXPECT_EQ(ended_with_, 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, kCancelledText);
  EXPECT_EQ(boxes_[1].title, "已取消");
  EXPECT_FALSE(fs::exists(program_ / TEMP_ZIP_NAME));
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateFrameTest, FailureShowsTheErrorBoxAndEnds) {
  server_.set_archive("", UpdateServer::Mode::NotFound);
  open();
  ASSERT_TRUE(pump_until([this] { return ended(); }, 10000));
  EXPECT_EQ(ended_with_, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].title, "更新失败");
  EXPECT_EQ(boxes_[0].kind, UpdateBoxKind::Error);
  // rfind with position 0 can match only at the front, so this tests how the text starts and
  // leaves the rest free.
  EXPECT_EQ(boxes_[0].text.rfind("网络请求失败，已重试 3 次。", 0), 0u) << boxes_[0].text;
}

TEST_F(UpdateFrameTest, SuccessReplacesTheFolderAndStartsTheNewProgram) {
  fs::path record = root_ / "record";
  // The old program writes nothing, so a record file can come only from the one in the archive.
  testing::write_file(program_ / TARGET_EXE_NAME, "#!/bin/sh\nexit 0\n", fs::perms(0755));
  fs::path zip = root_ / "made.zip";
  // The script writes to a temporary name and then renames it, so the record appears complete and
  // the wait below cannot see half of it. The first entry's mode makes it an executable regular
  // file.
  testing::make_zip(zip, {{TARGET_EXE_NAME,
                           "#!/bin/sh\npwd > '" + record.string() + ".tmp'\nmv '" +
                               record.string() + ".tmp' '" + record.string() + "'\n",
                           0100755},
                          {"new.txt", "new"}});
  server_.set_archive(testing::read_file(zip));
  open();
  ASSERT_TRUE(pump_until([this] { return ended(); }, 10000));
  // The message is evaluated only on failure, when there is a first box to print.
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
  EXPECT_EQ(ended_with_, 0);
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(frame_->status_label()->GetLabel().ToStdString(wxConvUTF8), "下载完成，正在更新...");
  EXPECT_EQ(frame_->gauge()->GetValue(), 100);
  ASSERT_TRUE(pump_until([&] { return fs::exists(record); }, 5000));
  // pwd shows that the new program was started with the replaced folder as its working directory.
  EXPECT_EQ(testing::read_file(record), program_.string() + "\n");
  EXPECT_EQ(testing::read_file(program_ / "new.txt"), "new");
  EXPECT_FALSE(fs::exists(program_ / TEMP_ZIP_NAME));
  // The started program is a child of this process, which did not end, so it is reaped here
  // without blocking.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(UpdateFrameTest, TheMainWindowTakesNoKeysWhileTheUpdateRuns) {
  auto* main = new wxFrame(nullptr, wxID_ANY, "Vorlent");
  auto* field = new wxTextCtrl(main, wxID_ANY);
  int keys = 0;
  // Counts keys before the text field gets them; Skip() lets them travel on.
  main->Bind(wxEVT_CHAR_HOOK, [&keys](wxKeyEvent& e) {
    ++keys;
    e.Skip();
  });
  main->Show();
  // The update window is expected to take this window as its parent.
  wxTheApp->SetTopWindow(main);
  testing::give_keyboard_focus(main);
  field->SetFocus();
  testing::pump(50);
  testing::press_key(main, GDK_KEY_a);
  // Proves first that keys do arrive, so the missing "b" later means that input is blocked and not
  // that the focus was lost.
  ASSERT_TRUE(pump_until([&] { return keys == 1 && field->GetValue() == "a"; }));

  server_.set_archive("", UpdateServer::Mode::SlowEndless);
  open();
  EXPECT_EQ(frame_->GetParent(), main);
  EXPECT_FALSE(main->IsEnabled());
  EXPECT_TRUE(frame_->IsEnabled());
  testing::give_keyboard_focus(main);
  testing::press_key(main, GDK_KEY_b);
  testing::pump(150);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(field->GetValue(), "a");
  // The update window itself still answers; its only way out ends the program.
  answer_yes_ = true;
  press_cancel();
  EXPECT_EQ(questions_.size(), 1u);
  ASSERT_TRUE(pump_until([this] { return ended(); }));
  EXPECT_FALSE(main->IsEnabled());

  frame_->Destroy();
  // Cleared so that TearDown() does not destroy it again.
  frame_ = nullptr;
  ASSERT_TRUE(pump_until([&] { return main->IsEnabled(); }));
  // Cleared before the window goes, so a later test cannot pick up a deleted parent.
  wxTheApp->SetTopWindow(nullptr);
  main->Destroy();
}

TEST_F(UpdateFrameTest, ResultsForADestroyedWindowAreDropped) {
  server_.set_archive("", UpdateServer::Mode::NotFound);
  open();
  frame_->Destroy();
  frame_ = nullptr;
  // Leaves time for the failed download to report back after its window is gone.
  testing::pump(500);
  EXPECT_FALSE(ended());
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace vorlent::desktop
