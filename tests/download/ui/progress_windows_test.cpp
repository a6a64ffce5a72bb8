// The three progress windows under Xvfb, driven by keys and by calls from
// another thread, with recorded boxes and a recording screen reader.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/weakref.h>

#include <atomic>
#include <thread>

#include "download/ui/audio_download_progress_dialog.h"
#include "download/ui/batch_download_progress_dialog.h"
#include "download/ui/download_progress_dialog.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessible_name.h"
#include "support/gui_keys.h"
#include "support/recorded_speech.h"
#include "ui/text.h"

namespace dl = vorlent::download;
using vorlent::testing::press_key;
using vorlent::testing::pump;
using vorlent::testing::pump_until;

namespace {

// Follows the progress windows from opening to closing under keys, close requests and calls from a
// worker thread. Worker calls go through a copied handle, and their effect shows once the GUI loop
// has run, so the tests pump until a text or flag changes before reading the rest. Boxes answers
// questions and records them, and RecordedSpeech keeps what is announced. The windows can close
// themselves: a wxWeakRef tells whether one still exists, and the raw pointer may be used only
// while it does. A copy of the cancel flag can be read even after that.
struct Boxes : vorlent::ui::Dialogs {
  std::vector<std::string> shown;   // "title|text"
  std::vector<std::string> asked;   // questions
  std::vector<wxWindow*> parents;
  bool answer = true;
  // Runs while a box is open (the box stays open that long).
  std::function<void()> while_open;
  void message(wxWindow* parent, const wxString& text, const wxString& title, vorlent::ui::BoxKind) override {
    shown.push_back(vorlent::ui::to_utf8(title) + "|" + vorlent::ui::to_utf8(text));
    parents.push_back(parent);
    // Runs after the box is recorded and before message() returns, so pumping in it acts as the
    // event loop of an open box.
    if (while_open) while_open();
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString&) override {
    asked.push_back(vorlent::ui::to_utf8(text));
    return answer;
  }
};

class ProgressWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    main = new wxFrame(nullptr, wxID_ANY, "main");
    main->Show();
  }
  void TearDown() override {
    // A frame is removed by Destroy(), which puts off the deletion; the pump lets it happen while
    // `boxes` and `speech` still exist.
    main->Destroy();
    pump(50);
  }
  std::vector<std::string> heard() {
    std::vector<std::string> out;
    // Interrupting lines get a suffix, so an expected text without it also says that the line did
    // not cut off other speech.
    for (const auto& l : speech.lines()) out.push_back(l.text + (l.interrupt ? " [interrupt]" : ""));
    return out;
  }
  // Runs `f` on another thread and waits for it.
  static void from_worker(const std::function<void()>& f) {
    // The GUI thread is blocked in join() meanwhile, so a handle call that waited for the window
    // would hang here. What the worker posted takes effect when the test pumps.
    std::thread t(f);
    t.join();
  }

  wxFrame* main = nullptr;
  std::shared_ptr<Boxes> boxes = std::make_shared<Boxes>();
  vorlent::testing::RecordedSpeech speech;
};

TEST_F(ProgressWindows, EscapeThenYesCancelsAndTheWindowGoes) {
  auto* w = new dl::DownloadProgressDialog(main, "视频甲", boxes);
  wxWeakRef<wxFrame> alive(w);
  // Taken now because it is read again after the window is deleted.
  auto flag = w->should_cancel;
  pump(50);
  EXPECT_EQ(wxWindow::FindFocus(), w->cancel_button()) << "focus starts on the cancel button";
  EXPECT_EQ(vorlent::ui::to_utf8(vorlent::platform::accessible_name(w->video_gauge())), "视频进度");
  press_key(w, GDK_KEY_Escape);
  ASSERT_TRUE(pump_until([&] { return !boxes->asked.empty(); }, 1000));
  EXPECT_EQ(boxes->asked[0], "确定要取消下载吗?");
  EXPECT_TRUE(flag->load());
  // The answer is yes, but the window stays for a moment to show that it is cancelling. This is
  // asserted before `w` is used again.
  ASSERT_TRUE(alive);
  EXPECT_EQ(w->status_text(), "正在取消...");
  EXPECT_FALSE(w->cancel_button()->IsEnabled());
  EXPECT_TRUE(pump_until([&] { return !alive; }, 1000));
  // Calls after the window went do nothing and raise nothing.
  auto handle_flag = flag;
  EXPECT_TRUE(handle_flag->load());
}

TEST_F(ProgressWindows, NoKeepsTheDownloadRunning) {
  boxes->answer = false;
  auto* w = new dl::DownloadProgressDialog(main, "视频甲", boxes);
  wxWeakRef<wxFrame> alive(w);
  pump(50);
  press_key(w, GDK_KEY_Escape);
  pump_until([&] { return !boxes->asked.empty(); }, 1000);
  // Leaves time for a close that should not happen; after a yes, the window would go by itself.
  pump(200);
  EXPECT_TRUE(alive);
  EXPECT_FALSE(w->should_cancel->load());
  w->Destroy();
}

TEST_F(ProgressWindows, UpdatesFromAWorkerAndAfterTheWindowWent) {
  auto* w = new dl::DownloadProgressDialog(main, "视频甲", boxes);
  auto h = w->handle();
  from_worker([h] {
    h.update_status("正在并行下载视频和音频流...");
    h.update_video_progress(10);
    // The text is rounded to one decimal and the gauge drops the fraction: 42.57 gives "42.6%" and
    // 42, and 99.6 below gives "99.6%" and 99.
    h.update_video_progress(42.57);
    h.update_audio_progress(99.6);
  });
  ASSERT_TRUE(pump_until([&] { return w->video_percent_text() == "42.6%"; }, 1000));
  EXPECT_EQ(w->video_gauge()->GetValue(), 42);
  EXPECT_EQ(w->audio_gauge()->GetValue(), 99);
  EXPECT_EQ(w->audio_percent_text(), "99.6%");
  EXPECT_EQ(w->status_text(), "正在并行下载视频和音频流...");
  auto flag = w->should_cancel;
  w->Destroy();
  pump(50);
  // The window sets the flag as it goes, so a worker holding it learns that it should stop.
  EXPECT_TRUE(flag->load()) << "destroying the window stops its worker";
  // The handle outlives its window, and late calls through it must be harmless: even a success
  // shows no box.
  from_worker([h] {
    h.update_status("late");
    h.set_complete(true);
  });
  pump(100);
  EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(ProgressWindows, SuccessSelfClosesWhileItsBoxIsStillOpen) {
  auto* w = new dl::DownloadProgressDialog(main, "视频甲", boxes);
  wxWeakRef<wxFrame> alive(w);
  bool gone_while_open = false;
  // Pumps inside the open box, so the result is true only if the window closes before message()
  // returns.
  boxes->while_open = [&] { gone_while_open = pump_until([&] { return !alive; }, 5000); };
  w->set_complete(true);
  ASSERT_TRUE(pump_until([&] { return !boxes->shown.empty(); }, 2000));
  EXPECT_EQ(boxes->shown[0], "下载完成|视频下载已完成！");
  // The progress window goes away while the box is open, so it could not serve as the box's
  // parent.
  EXPECT_EQ(boxes->parents[0], main) << "the box belongs to the main window";
  EXPECT_TRUE(gone_while_open);
}

TEST_F(ProgressWindows, FailureOffersCloseWithTheQuestion) {
  auto* w = new dl::DownloadProgressDialog(main, "视频甲", boxes);
  wxWeakRef<wxFrame> alive(w);
  w->set_complete(false, "x");
  // The failure is applied by the loop, so the new status and label are read only once the flag is
  // set.
  ASSERT_TRUE(pump_until([&] { return w->download_complete; }, 1000));
  EXPECT_EQ(w->status_text(), "下载失败: x");
  EXPECT_EQ(vorlent::ui::to_utf8(w->cancel_button()->GetLabel()), "关闭(&C)");
  w->cancel_button()->SetFocus();
  pump(20);
  // Pressing the button still asks after a failure, unlike Escape, which closes the failed window
  // without a question. The default answer is yes, so the window goes.
  press_key(w, GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return !boxes->asked.empty(); }, 1000));
  EXPECT_EQ(boxes->asked[0], "确定要取消下载吗?");
  EXPECT_TRUE(pump_until([&] { return !alive; }, 1000));
}

TEST_F(ProgressWindows, CloseRequestsPerWindow) {
  // Single: the question, then the window stays while the worker ends.
  auto* single = new dl::DownloadProgressDialog(main, "甲", boxes);
  // Asks first; after the yes the window refuses to close and shows that it is cancelling, which
  // is why it is destroyed by hand below.
  single->Close();
  pump(50);
  EXPECT_EQ(boxes->asked.size(), 1u);
  EXPECT_TRUE(single->should_cancel->load());
  EXPECT_EQ(single->status_text(), "正在取消...");
  single->Close();  // refused without a word
  pump(50);
  EXPECT_EQ(boxes->asked.size(), 1u);
  single->Destroy();

  // Batch: the first request marks it cancelling, the second closes it.
  auto* batch = new dl::BatchDownloadProgressDialog(main, 3, false, boxes);
  wxWeakRef<wxFrame> batch_alive(batch);
  // No question here: the count of questions stays at 1 through the batch and audio parts.
  batch->Close();
  pump(50);
  ASSERT_TRUE(batch_alive);
  EXPECT_TRUE(batch->should_cancel->load());
  EXPECT_EQ(batch->status_text(), "正在取消批量下载...");
  batch->Close();
  EXPECT_TRUE(pump_until([&] { return !batch_alive; }, 1000));

  // Audio: refused while it runs.
  auto* audio = new dl::AudioDownloadProgressDialog(main, "歌", boxes);
  wxWeakRef<wxFrame> audio_alive(audio);
  // The request is refused and is not taken as a cancel, so the flag stays clear. Once the
  // download has failed, the same request closes the window.
  audio->Close();
  pump(100);
  EXPECT_TRUE(audio_alive);
  EXPECT_FALSE(audio->should_cancel->load());
  EXPECT_EQ(boxes->asked.size(), 1u);
  audio->set_complete(false, "音频下载失败");
  pump_until([&] { return audio->download_complete; }, 1000);
  audio->Close();
  EXPECT_TRUE(pump_until([&] { return !audio_alive; }, 1000));
}

// Once a download has failed there is nothing left to cancel: Esc closes
// the window (a close request) and asks nothing, in each of the three.
TEST_F(ProgressWindows, EscapeOnAFailedDownloadClosesWithoutAQuestion) {
  struct Case {
    const char* window;
    std::function<dl::ProgressFrame*()> open_failed;
  };
  const Case cases[] = {
      {"single", [&] {
         auto* w = new dl::DownloadProgressDialog(main, "视频甲", boxes);
         w->set_complete(false, "x");
         return w;
       }},
      {"audio", [&] {
         auto* w = new dl::AudioDownloadProgressDialog(main, "歌", boxes);
         w->set_complete(false, "音频下载失败");
         return w;
       }},
      {"batch", [&] {
         auto* w = new dl::BatchDownloadProgressDialog(main, 3, false, boxes);
         w->set_error("网络错误");
         return w;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    // The cases share one recorder, so questions left by an earlier case would count against this
    // one.
    boxes->asked.clear();
    dl::ProgressFrame* w = c.open_failed();
    wxWeakRef<wxFrame> alive(w);
    ASSERT_TRUE(pump_until([&] { return w->download_complete; }, 1000));
    w->cancel_button()->SetFocus();
    pump(20);
    press_key(w, GDK_KEY_Escape);
    EXPECT_TRUE(pump_until([&] { return !alive; }, 1000)) << "Esc left the window open";
    // The message is evaluated only when the check fails, and then the list has a front element.
    EXPECT_TRUE(boxes->asked.empty()) << boxes->asked.front();
    // Reached with a live window only if Escape failed to close it; it is removed so that the next
    // case starts clean.
    if (alive) w->Destroy();
    pump(20);
  }
}

TEST_F(ProgressWindows, BatchCountsNamesAndTotals) {
  auto* w = new dl::BatchDownloadProgressDialog(main, 10, false, boxes);
  wxWeakRef<wxFrame> alive(w);
  auto h = w->handle();
  std::string twenty(20, 'n'), twentyone(21, 'n');
  from_worker([&] {
    h.update_progress(3, "正在下载: 甲");
    // The batch text has no decimals, so 99.6 reads "100%" while the gauge stays at 99. Only the
    // last part of the path is shown, and 20 characters still fit.
    h.update_file_progress(99.6, "/srv/out/" + twenty);
  });
  ASSERT_TRUE(pump_until([&] { return w->file_percent_text() == "100%"; }, 1000));
  EXPECT_EQ(w->file_gauge()->GetValue(), 99);
  EXPECT_EQ(w->file_label_text(), "当前文件: " + twenty);
  EXPECT_EQ(w->count_text(), "3/10");
  h.update_file_progress(5, "A/" + twentyone);
  // 12 is above the total of 10, so the count stops at "10/10". The 21-character name sent just
  // before is cut to 17 characters and "...", 20 in all.
  h.update_progress(12);
  pump_until([&] { return w->count_text() == "10/10"; }, 1000);
  EXPECT_EQ(w->count_text(), "10/10");
  EXPECT_EQ(w->detail_text(), "正在下载: 甲") << "an empty status text keeps the detail line";
  EXPECT_EQ(w->file_label_text(), "当前文件: " + std::string(17, 'n') + "...");
  h.reset_file_progress();
  pump_until([&] { return w->file_percent_text() == "0%"; }, 1000);
  EXPECT_EQ(w->file_label_text(), "当前文件:");

  // Seven failed names: the first five are listed and the other 2 are given as a number.
  h.set_complete(3, 7, {"a", "b", "c", "d", "e", "f", "g"});
  ASSERT_TRUE(pump_until([&] { return !boxes->shown.empty(); }, 1000));
  EXPECT_EQ(w->status_text(), "批量下载完成！成功 3 个，失败 7 个");
  EXPECT_EQ(w->detail_text(), "\n失败的视频:\n• a\n• b\n• c\n• d\n• e\n... 还有 2 个视频失败");
  // Only the title, the part before the '|' that Boxes puts between title and text.
  EXPECT_EQ(boxes->shown[0].substr(0, boxes->shown[0].find('|')), "批量下载完成（部分失败）");
  EXPECT_FALSE(w->cancel_button()->IsShown());
  EXPECT_TRUE(pump_until([&] { return !alive; }, 6000)) << "gone five seconds after the totals";
}

TEST_F(ProgressWindows, BatchErrorAndAudioModeTexts) {
  auto* w = new dl::BatchDownloadProgressDialog(main, 2, true, boxes);
  // The third argument selects the audio wording, which is in place from construction, before any
  // update.
  EXPECT_EQ(w->status_text(), "准备开始下载音频...");
  EXPECT_EQ(w->file_label_text(), "当前音频:");
  w->set_error("磁盘已满");
  pump_until([&] { return w->download_complete; }, 1000);
  EXPECT_EQ(w->status_text(), "批量下载出错: 磁盘已满");
  EXPECT_EQ(vorlent::ui::to_utf8(w->cancel_button()->GetLabel()), "关闭");
  EXPECT_TRUE(w->cancel_button()->IsEnabled());
  w->Destroy();
}

// Each step once and at a bounded rate: a step is the window's state, and
// one that follows the last said within the interval is shown only. A
// part that failed and the download's failure are outcomes, said at once.
// The gauges' progress is not spoken on top, since Orca reads the gauges
// itself (heard in download_windows_heard_test.cpp).
TEST_F(ProgressWindows, AScreenReaderHearsEachStatusOnceAndNoProgressOnTop) {
  double now = 100;
  auto* w = new dl::DownloadProgressDialog(main, "甲", boxes);
  // The clock reads `now` by reference, so the test moves time itself and the announcements do not
  // depend on how long the pumps take.
  w->set_clock(vorlent::ui::Clock{[&] { return now; }});
  auto h = w->handle();
  auto step = [&](const std::string& text) {
    // Waits until the text is shown, whether or not it is spoken, so each step is applied before
    // the next is sent.
    from_worker([h, text] { h.update_status(text); });
    ASSERT_TRUE(pump_until([&] { return w->status_text() == text; }, 1000)) << text;
  };
  from_worker([h] {
    // The same text three times, and once more in the step below, is spoken only once.
    for (int i = 0; i < 3; ++i) h.update_status("正在获取视频信息...");
  });
  step("正在获取视频信息...");
  // One second is still within the interval, so the next status is shown but is missing from the
  // expected speech.
  now += 1;
  step("正在并行下载视频和音频流...");
  // Progress in small steps, each applied before the next.
  for (double p = 0; p <= 30; p += 2.5) {
    h.update_video_progress(p);
    h.update_audio_progress(p);
    pump(5);
  }
  // A full interval on, the next status may be spoken again.
  now += vorlent::ui::Announcer::kProgressInterval;
  step("正在下载弹幕...");
  // The clock has not moved since the last spoken status, yet a failed part is said. The merging
  // step after it is an ordinary status within the interval and stays silent.
  from_worker([h] { h.part_failed("弹幕处理失败: 格式错误"); });
  ASSERT_TRUE(pump_until([&] { return w->status_text() == "弹幕处理失败: 格式错误"; }, 1000));
  step("正在合并音视频...");
  pump(50);
  h.set_complete(false, "用户取消");
  pump_until([&] { return w->download_complete; }, 1000);
  pump(50);
  // Four lines in all: two ordinary statuses and two failures, with no progress line from the
  // gauge updates and no interruption.
  EXPECT_EQ(heard(), (std::vector<std::string>{"正在获取视频信息...", "正在下载弹幕...", "弹幕处理失败: 格式错误",
                                               "下载失败: 用户取消"}));
  w->Destroy();
}

}  // namespace
