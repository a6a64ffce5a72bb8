// The player window's danmaku side under Xvfb: the choice dialog's keys, the
// danmaku input, sending against the fake service, the danmaku list with
// real libvlc, the live connection against a real local WebSocket server and
// the AI summary.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <gdk/gdkkeysyms.h>

#include "app/shell/ports/emote_port.h"
#include "fake_player.h"
#include "live_test_packets.h"
#include "media_fixture.h"
#include "playback/player_settings.h"
#include "playback/ui/ai_summary_dialog.h"
#include "playback/ui/danmaku_input_dialog.h"
#include "playback/ui/danmaku_list_window.h"
#include "playback/ui/interactive_choice_dialog.h"
#include "playback/ui/live_danmaku_list_window.h"
#include "playback/ui/main_player_window.h"
#include "service/bili_api.h"
#include "support/demo_media.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"
#include "support/ws_test_server.h"

using namespace vorlent::playback;
using namespace vorlent::test;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::press_key;
using vorlent::testing::pump;
using vorlent::testing::pump_until;
using vorlent::testing::Reply;
using vorlent::testing::WsTestServer;
using Json = nlohmann::json;

namespace {

// Records message boxes instead of showing them, so a test neither blocks on one nor has to close
// it. Every yes/no question is answered with no.
struct Boxes : vorlent::ui::Dialogs {
  std::vector<std::pair<std::string, std::string>> shown;  // text, title
  void message(wxWindow*, const wxString& text, const wxString& title, vorlent::ui::BoxKind) override {
    shown.emplace_back(text.utf8_string(), title.utf8_string());
  }
  bool ask_yes_no(wxWindow*, const wxString&, const wxString&) override { return false; }
};

// Runs `act` on the first shown top-level window of type T, from inside
// whatever modal loop is running by then.
template <class T>
void when_shown(std::function<void(T*)> act, int timeout_ms = 8000) {
  // On the heap because it outlives this call: callers arm it first and then enter the modal loop
  // in which it ticks. It removes itself on success and on timeout.
  auto* timer = new wxTimer();
  auto started = std::chrono::steady_clock::now();
  // Shared with the handler, so the count carries over from tick to tick.
  auto seen = std::make_shared<int>(0);
  timer->Bind(wxEVT_TIMER, [timer, act, started, timeout_ms, seen](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* t = dynamic_cast<T*>(w); t && t->IsShown()) {
        // A few ticks more, so that it is realized and focused.
        if (++*seen < 4) return;
        timer->Stop();
        // The deletion waits for the event loop, since the timer's handler is still on the stack.
        wxTheApp->CallAfter([timer] { delete timer; });
        // The window may be gone by the time the queued call runs; the weak reference is then null
        // and `act` is skipped.
        wxWeakRef<wxWindow> ref(t);
        wxTheApp->CallAfter([ref, act] {
          if (ref) act(static_cast<T*>(ref.get()));
        });
        return;
      }
    }
    // When no such window appears in time, `act` never runs and nothing is reported here. A test
    // that depends on it has to notice by itself, for example through a flag that `act` sets.
    if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(timeout_ms)) {
      timer->Stop();
      wxTheApp->CallAfter([timer] { delete timer; });
    }
  });
  timer->Start(30);
}

// Ids 1 to 3 match the row positions counted from one, so an expected id can be read straight from
// the key that was pressed. The cids differ from the ids, so the two cannot be mixed up unnoticed.
std::vector<InteractiveChoice> three_choices() {
  return {{1, "第一", 11, false}, {2, "第二", 12, false}, {3, "第三", 13, false}};
}

// Opens the dialog modally and hands it to `drive`; the dialog's end code
// and its choice.
std::pair<int, std::optional<InteractiveChoice>> run_choice_dialog(
    std::vector<InteractiveChoice> choices, std::function<void(InteractiveVideoChoiceDialog*)> drive) {
  InteractiveVideoChoiceDialog dialog(nullptr, "互动视频", std::move(choices));
  // Armed before ShowModal, which returns only when the dialog ends; `drive` has to close it.
  when_shown<InteractiveVideoChoiceDialog>(drive);
  int rc = dialog.ShowModal();
  // Read while the dialog still exists, as it is a local of this function.
  return {rc, dialog.get_selected_choice()};
}

}  // namespace

TEST(InteractiveChoiceDialogKeys, KeyTableWithThreeOptions) {
  // `keys` are pressed in order. `chosen` is the id expected after wxID_OK; cancelled cases put 0
  // there and it is not compared.
  struct Case {
    const char* name;
    std::vector<unsigned> keys;
    int rc;
    std::int64_t chosen;
  } cases[] = {
      {"2 ends with the second", {GDK_KEY_2}, wxID_OK, 2},
      {"4 keeps it open, Esc then cancels", {GDK_KEY_4, GDK_KEY_Escape}, wxID_CANCEL, 0},
      {"keypad 1 gives the first", {GDK_KEY_Down, GDK_KEY_KP_1}, wxID_OK, 1},
      {"Up on the first changes nothing", {GDK_KEY_Up, GDK_KEY_Return}, wxID_OK, 1},
      {"Down on the last changes nothing", {GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_Return}, wxID_OK, 3},
      {"Enter at the start gives the first", {GDK_KEY_Return}, wxID_OK, 1},
      {"Esc cancels", {GDK_KEY_Escape}, wxID_CANCEL, 0},
  };
  // Each case gets a new dialog, so the selection starts on the first row again. Three times Down
  // on three rows goes to row 2, row 3 and stays there, so Return gives id 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool open_after_4 = false;
    auto [rc, chosen] = run_choice_dialog(three_choices(), [&](InteractiveVideoChoiceDialog* d) {
      EXPECT_EQ(d->list()->GetCount(), 3u);
      EXPECT_EQ(d->list()->GetString(1).utf8_string(), "第二");
      // The keys work only if the list has the focus from the start, without a click or Tab.
      EXPECT_EQ(wxWindow::FindFocus(), d->list());
      for (unsigned k : c.keys) {
        // A key that ended the dialog stops the sequence, so no later key goes to a closed window.
        if (!d->IsModal()) break;
        press_key(d, k);
        // Noted between the 4 and the Escape, as the end code alone would not show that the 4 was
        // ignored.
        if (k == GDK_KEY_4) open_after_4 = d->IsModal();
      }
    });
    EXPECT_EQ(rc, c.rc);
    if (c.rc == wxID_OK) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->id, c.chosen);
    }
    // Only the case that begins with 4 sets the flag, so it is checked for that case alone.
    if (c.keys.front() == GDK_KEY_4) {
      EXPECT_TRUE(open_after_4);
    }
  }
}

TEST(InteractiveChoiceDialogKeys, WithoutOptionsEnterDoesNothingAndEscCloses) {
  bool open_after_enter = false;
  auto [rc, chosen] = run_choice_dialog({}, [&](InteractiveVideoChoiceDialog* d) {
    EXPECT_EQ(d->list()->GetCount(), 0u);
    press_key(d, GDK_KEY_Return);
    // Noted before Escape: with an empty list there is nothing for Enter to accept, so the dialog
    // must still be modal here.
    open_after_enter = d->IsModal();
    press_key(d, GDK_KEY_Escape);
  });
  EXPECT_TRUE(open_after_enter);
  EXPECT_EQ(rc, wxID_CANCEL);
  EXPECT_FALSE(chosen);
}

// ---- the danmaku input -----------------------------------------------------

namespace {
// The emote picker as the comments feature offers it, answering at once.
struct TestEmotePort : vorlent::app::EmotePort {
  // An empty value plays the part of a picker that the user cancelled.
  std::optional<vorlent::app::PickedEmote> answer;
  int asked = 0;
  std::optional<vorlent::app::PickedEmote> pick_emote(wxWindow*) override {
    ++asked;
    return answer;
  }
};
}  // namespace

TEST(DanmakuInput, SendFollowsTheTrimmedTextAndEmotesGoInAtTheCaret) {
  // Declared before the dialog, whose picker callback refers to it, so it is destroyed after the
  // dialog.
  TestEmotePort port;
  port.answer = vorlent::app::PickedEmote{"[doge]", false};
  DanmakuInputDialog dialog(nullptr, "请输入弹幕内容:",
                            [&port](wxWindow* p) { return port.pick_emote(p); });
  dialog.Show();
  pump(50);
  EXPECT_FALSE(dialog.send_button()->IsEnabled());
  dialog.text()->SetValue("   ");
  EXPECT_FALSE(dialog.send_button()->IsEnabled()) << "blanks only";
  // The field keeps its blanks; they only decide whether the button is enabled and are cut by
  // trimmed_danmaku when the text is used.
  dialog.text()->SetValue(" ab ");
  EXPECT_TRUE(dialog.send_button()->IsEnabled());
  EXPECT_EQ(trimmed_danmaku(dialog.GetValue()), "ab");

  dialog.text()->SetValue("ab");
  // Between the a and the b, so that inserting at the caret and appending at the end give
  // different texts.
  dialog.text()->SetInsertionPoint(1);
  dialog.on_emote();
  EXPECT_EQ(port.asked, 1);
  EXPECT_EQ(dialog.GetValue().utf8_string(), "a[doge]b");
  EXPECT_EQ(dialog.text()->GetInsertionPoint(), 1 + 6) << "behind the emote, not at the end";
  // The user must be able to type on without going back to the field.
  EXPECT_EQ(wxWindow::FindFocus(), dialog.text());

  // Code points, not bytes: an emote after Chinese text.
  dialog.text()->SetValue(wxString::FromUTF8("你好"));
  dialog.text()->SetInsertionPoint(1);
  port.answer = vorlent::app::PickedEmote{"[笑]", false};
  dialog.on_emote();
  EXPECT_EQ(dialog.GetValue().utf8_string(), "你[笑]好");
  // One character before the caret and three in the emote give 4. Counted in UTF-8 bytes it would
  // be 3 + 5 = 8.
  EXPECT_EQ(dialog.text()->GetInsertionPoint(), 4);
  // Focus events still in the queue could move the caret or select the text, so the position is
  // checked again after they have run.
  pump(100);
  EXPECT_EQ(dialog.text()->GetInsertionPoint(), 4) << "kept once the focus has settled";

  // From here the port answers like a cancelled picker; neither text nor caret position may depend
  // on an emote being there.
  port.answer.reset();
  dialog.on_emote();
  EXPECT_EQ(dialog.GetValue().utf8_string(), "你[笑]好") << "a cancelled picker changes nothing";
  dialog.Hide();
}

TEST(DanmakuInput, WithoutAPickerTheButtonOnlyLogs) {
  // The picker is default-built and so holds nothing to call; on_emote has to cope with that and
  // leave the text alone.
  DanmakuInputDialog dialog(nullptr, "p", EmotePicker());
  dialog.Show();
  dialog.text()->SetValue("ab");
  dialog.on_emote();
  EXPECT_EQ(dialog.GetValue().utf8_string(), "ab");
  dialog.Hide();
}

// ---- the window against the media seam and the fake service ------------------

namespace {

// A player window over a fake media backend and a fake service. Tests set `state` to say where the
// media is, and drain the calls the window made with state->take().
struct SeamWindow : ::testing::Test {
  std::shared_ptr<FakePlayerState> state = std::make_shared<FakePlayerState>();
  Boxes boxes;
  FakeService fake;
  FakeRuntime rt;
  std::shared_ptr<vorlent::service::BiliClient> client;
  // The window may end itself (a live room closing, the end of the media):
  // held weakly, as the program holds its players.
  wxWeakRef<MainPlayerWindow> window;
  // Spoken text and whether it was to interrupt the speech before it.
  std::vector<std::pair<std::string, bool>> spoken;
  int sync_seeks = 0;

  void SetUp() override {
    // All requests of this client go by the fake service's configuration, so the tests see them in
    // `fake`.
    client = std::make_shared<vorlent::service::BiliClient>(std::nullopt, 0, 0.5, rt.runtime(), fake.config());
    client->set_cookies_from_dict({{"bili_jct", "csrf-token"}, {"SESSDATA", "s"}});
    fake.with_wbi_keys();
    fake.post("/x/v2/history/report", Reply::envelope(0));
  }
  // Only what each test needs: no bvid, aid, cid or room id. Tests add those, and the test for
  // missing ids relies on their absence.
  PlayerOpenArgs args() {
    PlayerOpenArgs a;
    // The deleter does nothing because `boxes` is a member of the fixture; a normal shared_ptr
    // would delete it.
    a.dialogs = std::shared_ptr<vorlent::ui::Dialogs>(&boxes, [](vorlent::ui::Dialogs*) {});
    a.video_url = "https://upos.example/v.m4s";
    a.client = client;
    // Every backend made here writes to the same state, so calls from the video and the audio
    // player end up in one list. That is why a jump of both is expected to show twice.
    a.make_backend = [this](const std::vector<std::string>&) { return std::make_shared<FakeBackend>(state); };
    a.speak = [this](const std::string& t, bool i) { spoken.emplace_back(t, i); };
    a.parent_hooks.send_sync_seek = [this] { ++sync_seeks; };
    return a;
  }
  // The ASSERT ends only this helper. The pump lets the window's start-up events run before a test
  // touches it.
  void open(PlayerOpenArgs a) {
    window = play_video_main(nullptr, std::move(a));
    ASSERT_NE(window, nullptr);
    pump(100);
  }
  void TearDown() override {
    // The window may have ended itself or be on its way out, so it is closed only if it is still
    // there and not closing.
    if (window && !window->closing()) window->Close();
    // The window's delayed destruction has to run while the fixture is alive, since its callbacks
    // point into `boxes`, `spoken` and `sync_seeks`.
    pump(150);
  }
};

}  // namespace

TEST_F(SeamWindow, SendingAt65SecondsPostsTheDanmakuAndResumes) {
  fake.post("/x/v2/dm/post", Reply::sample("api.bilibili.com/x/v2/dm/post.json"));
  PlayerOpenArgs a = args();
  a.bvid = "BV1GJ411x7h7";
  a.aid = 170001;
  a.cid = 279786;
  open(std::move(a));
  // Milliseconds: 65000 is 65 s, shown in the prompt as 01:05 and sent unchanged as the progress.
  state->time = 65000;
  state->length = 600000;
  ASSERT_TRUE(window->is_playing());
  // Drops the calls made while opening, so a "play" found at the end can only be the resume after
  // sending.
  state->take();
  std::string prompt;
  // Armed first, because on_send_danmaku does not return until its dialog is closed.
  when_shown<DanmakuInputDialog>([&](DanmakuInputDialog* d) {
    for (wxWindow* c : d->GetChildren())
      if (auto* label = dynamic_cast<wxStaticText*>(c)) prompt = label->GetLabel().utf8_string();
    EXPECT_EQ(wxWindow::FindFocus(), d->text());
    // The blanks around the text must not reach the service; the request is checked for the bare
    // text.
    d->text()->SetValue(wxString::FromUTF8("  你好  "));
    press_key(d, GDK_KEY_Return);
  });
  window->on_send_danmaku();
  EXPECT_EQ(prompt, "当前进度: 01:05\n请输入弹幕内容:");
  // The call has returned but the reply has not been handled yet, so the window is still paused.
  // It resumes only with the result.
  EXPECT_FALSE(window->is_playing()) << "paused while the send runs";
  ASSERT_TRUE(pump_until([&] { return !boxes.shown.empty(); }, 8000));
  EXPECT_EQ(boxes.shown[0], (std::pair<std::string, std::string>{"弹幕发送成功！", "成功"}));
  // Exactly one request: neither Return nor the result handling may post it twice.
  auto posts = fake.requests_to("/x/v2/dm/post");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].param("msg"), "你好");
  EXPECT_EQ(posts[0].param("progress"), "65000");
  EXPECT_EQ(posts[0].param("oid"), "279786");
  // The test enters only a text, so colour, size and mode come from the program itself.
  EXPECT_EQ(posts[0].param("color"), "16777215");
  EXPECT_EQ(posts[0].param("fontsize"), "25");
  EXPECT_EQ(posts[0].param("mode"), "1");
  EXPECT_TRUE(window->is_playing());
  auto calls = state->take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "play"), calls.end());
}

TEST_F(SeamWindow, AFailedSendAndACancelBothResume) {
  // The HTTP request succeeds and the refusal is in the envelope's code, so the failure has to be
  // read from the body.
  fake.post("/x/v2/dm/post", Reply::envelope(-101, nullptr, "账号未登录"));
  PlayerOpenArgs a = args();
  a.cid = 300;
  a.aid = 1;
  open(std::move(a));
  // First round: no text is entered and the window must go on playing with no result to wait for.
  when_shown<DanmakuInputDialog>([&](DanmakuInputDialog* d) { press_key(d, GDK_KEY_Escape); });
  window->on_send_danmaku();
  EXPECT_TRUE(window->is_playing()) << "cancel resumes at once";
  // Checked before the second round, which does post.
  EXPECT_EQ(fake.count("/x/v2/dm/post"), 0u);

  when_shown<DanmakuInputDialog>([&](DanmakuInputDialog* d) {
    d->text()->SetValue(wxString::FromUTF8("测试"));
    press_key(d, GDK_KEY_Return);
  });
  window->on_send_danmaku();
  ASSERT_TRUE(pump_until([&] { return !boxes.shown.empty(); }, 8000));
  // Only the start of the text is fixed; what follows the prefix depends on the reported error.
  EXPECT_EQ(boxes.shown[0].first.rfind("弹幕发送失败: ", 0), 0u) << boxes.shown[0].first;
  EXPECT_EQ(boxes.shown[0].second, "错误");
  EXPECT_TRUE(window->is_playing());
}

TEST_F(SeamWindow, MissingIdsAreToldAndNothingOpens) {
  PlayerOpenArgs a = args();
  open(std::move(a));  // no cid
  // No when_shown is armed in this test, so both calls have to return without a dialog that waits
  // for the user.
  window->on_send_danmaku();
  window->on_show_ai_summary();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].first, "无法发送弹幕：视频CID不可用");
  EXPECT_EQ(boxes.shown[1].first, "缺少必要的视频信息");
  // The check for missing ids comes before the pause, so there is nothing to resume.
  EXPECT_TRUE(window->is_playing());
}

TEST_F(SeamWindow, DSwitchesReadingAndSavesIt) {
  // The switch is stored outside the window, so it is set to off first; otherwise the result of an
  // earlier test would decide what D does.
  ASSERT_TRUE(save_danmaku_reading_config(false));
  PlayerOpenArgs a = args();
  // Reports speech as available, so that reading can be switched on without a screen reader
  // running.
  a.tolk_available = [] { return true; };
  // One danmaku at 1.0 s is enough for the window to have a reader to start.
  a.danmaku_xml = R"(<i><d p="1.0,1,25,16777215,0,0,0,0">你好</d></i>)";
  open(std::move(a));
  press_key(window, GDK_KEY_d);
  pump(30);
  EXPECT_TRUE(window->danmaku_reading_enabled());
  EXPECT_TRUE(window->danmaku_reader()->is_reading());
  // Saved by the key press itself, not when the window closes.
  EXPECT_TRUE(load_danmaku_reading_config().enabled);
  ASSERT_FALSE(spoken.empty());
  // The announcement interrupts, so the user hears the new setting at once.
  EXPECT_EQ(spoken.back(), (std::pair<std::string, bool>{"弹幕朗读已开启", true}));
  press_key(window, GDK_KEY_d);
  pump(30);
  EXPECT_FALSE(window->danmaku_reader()->is_reading());
  EXPECT_FALSE(load_danmaku_reading_config().enabled);
  EXPECT_EQ(spoken.back().first, "弹幕朗读已关闭");
}

TEST_F(SeamWindow, AiSummaryOutlineRowJumpsBothPlayersWithoutAViewRequest) {
  Json reply = vorlent::testing::sample_json("api.bilibili.com/x/web-interface/view/conclusion/get.json");
  // A fixed time for the first outline row: 95 s is shown as 01:35 and set on the players as
  // 95000.
  reply["data"]["model_result"]["outline"][0]["timestamp"] = 95;
  fake.get("/x/web-interface/view/conclusion/get", Reply::json(reply));
  PlayerOpenArgs a = args();
  a.bvid = "BV1GJ411x7h7";
  a.cid = 279786;
  // With the owner's id given, there is no reason to look it up, which the view count of 0
  // confirms. The next test leaves it out.
  a.up_mid = 4242;
  a.title = "标题";
  // A separate audio stream gives the window a second player, which has to jump along.
  a.audio_url = "https://upos.example/a.m4s";
  open(std::move(a));
  state->length = 600000;
  // Leaves only the calls made by the outline jump for the count below.
  state->take();
  std::string title, summary, time0, content0;
  bool dialog_seen = false;
  // The texts are copied out here because the dialog may be gone by the time they are compared.
  // The row is activated last.
  when_shown<AiSummaryDialog>([&](AiSummaryDialog* d) {
    dialog_seen = true;
    title = d->GetTitle().utf8_string();
    summary = d->summary_text()->GetValue().utf8_string();
    time0 = d->outline()->GetTextValue(0, 0).utf8_string();
    content0 = d->outline()->GetTextValue(0, 2).utf8_string();
    EXPECT_EQ(d->notebook()->GetPageText(0).utf8_string(), "文字总结");
    EXPECT_EQ(d->notebook()->GetPageText(1).utf8_string(), "分段大纲");
    d->activate_row(0);
  });
  window->on_show_ai_summary();
  // The summary is fetched first and the dialog comes later, so the test waits for the flag. If a
  // message box came instead, its text is printed.
  ASSERT_TRUE(pump_until([&] { return dialog_seen; }, 8000)) << (boxes.shown.empty() ? "" : boxes.shown[0].first);
  pump(100);
  EXPECT_EQ(title, "AI视频总结 - 标题");
  EXPECT_EQ(summary.rfind("在网上阅读时", 0), 0u);
  EXPECT_EQ(time0, "01:35");
  EXPECT_NE(content0.find(" | "), std::string::npos);
  auto calls = state->take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "time 95000"), 2) << "video and audio";
  // The count is for this exact path; the summary request, whose path begins the same way, is not
  // included.
  EXPECT_EQ(fake.count("/x/web-interface/view"), 0u);
  EXPECT_EQ(fake.requests_to("/x/web-interface/view/conclusion/get").at(0).param("up_mid"), "4242");
  EXPECT_EQ(sync_seeks, 0) << "not sent to the room";
}

TEST_F(SeamWindow, AiSummaryStillBeingMadeShowsTheServiceText) {
  // The envelope reports success and the state is in the inner code: 1 without a summary means
  // there is nothing to show yet.
  Json data = {{"code", 1}};
  fake.get("/x/web-interface/view/conclusion/get", Reply::envelope(0, data));
  Json view = vorlent::testing::sample_json("api.bilibili.com/x/web-interface/view.json");
  // The arguments hold no up_mid, so the window has to ask the view for the owner and pass this 77
  // on.
  view["data"]["owner"]["mid"] = 77;
  fake.get("/x/web-interface/view", Reply::json(view));
  PlayerOpenArgs a = args();
  a.bvid = "BV1GJ411x7h7";
  a.cid = 279786;
  open(std::move(a));
  window->on_show_ai_summary();
  ASSERT_TRUE(pump_until([&] { return !boxes.shown.empty(); }, 8000));
  EXPECT_EQ(boxes.shown[0], (std::pair<std::string, std::string>{"AI处理中，请稍后再试", "提示"}));
  EXPECT_EQ(fake.requests_to("/x/web-interface/view/conclusion/get").at(0).param("up_mid"), "77");
}

// ---- the danmaku list with real libvlc ----------------------------------------

TEST(DanmakuListMedia, ARowJumpsBothPlayersResumesAndCloses) {
  // Declared before the media, so the folder is removed after the files in it are no longer in
  // use.
  const vorlent::testing::TempFolder folder("dmlist");
  // The media has to reach past 125.7 s, where the first danmaku sits. The second one at 3605 s is
  // only shown, never jumped to.
  vorlent::testing::DemoMedia media(folder.path(), 130);
  ASSERT_TRUE(media.ok());
  Boxes boxes;
  int sync_seeks = 0, sync_plays = 0;
  PlayerOpenArgs a;
  a.dialogs = std::shared_ptr<vorlent::ui::Dialogs>(&boxes, [](vorlent::ui::Dialogs*) {});
  a.video_url = media.video_url();
  a.audio_url = media.audio_url();
  a.headers = {{"Referer", "https://www.bilibili.com/"}, {"User-Agent", vorlent::service::kDefaultUserAgent}};
  // A silent audio output and software decoding let libvlc run where there is no sound device or
  // graphics card.
  a.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
  a.danmaku_xml = R"(<i><d p="125.7,1,25,16777215,0,0,0,0">第一条</d>)"
                  R"(<d p="3605,1,25,16777215,0,0,0,0">第二条</d></i>)";
  a.parent_hooks.send_sync_seek = [&] { ++sync_seeks; };
  a.parent_hooks.send_sync_play = [&] { ++sync_plays; };
  MainPlayerWindow* window = play_video_main(nullptr, std::move(a));
  ASSERT_NE(window, nullptr);
  MediaPlayer* video = window->vlc_player();
  MediaPlayer* audio = window->audio_vlc_player();
  ASSERT_NE(audio, nullptr);
  // Waits until the time moves, not only for the state, so that the pause and the later jump act
  // on media that is really running.
  ASSERT_TRUE(pump_until([&] { return video->get_state() == MediaState::Playing && video->get_time() > 0; }, 15000));
  // Paused on purpose: only then does is_playing() after the jump prove that the row resumed
  // playback.
  window->pause_video();
  ASSERT_FALSE(window->is_playing());

  window->on_show_danmaku_list();
  DanmakuListWindow* list = window->danmaku_list_window();
  ASSERT_NE(list, nullptr);
  pump(100);
  EXPECT_EQ(list->list()->GetItemCount(), 2u);
  EXPECT_EQ(list->list()->GetTextValue(0, 0).utf8_string(), "第一条");
  // 125.7 s loses its fraction and becomes 2 * 60 + 5. The row below shows 3605 s as 60:05, so
  // minutes are not carried over into hours.
  EXPECT_EQ(list->list()->GetTextValue(0, 1).utf8_string(), "02:05");
  EXPECT_EQ(list->list()->GetTextValue(1, 1).utf8_string(), "60:05");
  EXPECT_EQ(list->status_text().utf8_string(), "共加载 2 条弹幕");
  window->on_show_danmaku_list();
  EXPECT_EQ(window->danmaku_list_window(), list) << "a second open raises the first";

  // Opening the window may have counted a play already; from here on only the jump counts.
  sync_plays = 0;
  list->activate_row(0);
  pump(50);
  EXPECT_EQ(sync_seeks, 1);
  EXPECT_EQ(sync_plays, 1);
  EXPECT_TRUE(window->is_playing());
  EXPECT_EQ(window->danmaku_list_window(), nullptr) << "closed after the jump";
  EXPECT_EQ(window->danmaku_reader()->current_index(), 0u) << "the reader moved to 125.7 s";
  // A real seek takes time and lands near the target, not on it, so both players get 2.5 s either
  // way: 123.2 to 128.2 s.
  EXPECT_TRUE(pump_until([&] {
    return std::abs(video->get_time() - 125700) < 2500 && std::abs(audio->get_time() - 125700) < 2500;
  }, 8000)) << video->get_time() << " / " << audio->get_time();

  // The jump closed the first list, so a new one is opened to see it go with its player.
  window->on_show_danmaku_list();
  ASSERT_NE(window->danmaku_list_window(), nullptr);
  wxWeakRef<wxWindow> second(window->danmaku_list_window());
  window->Close();
  // Windows are destroyed from the event loop, so the weak reference turns null only after some
  // pumping.
  pump(200);
  EXPECT_FALSE(second) << "closing the player closes the list";
  EXPECT_TRUE(boxes.shown.empty());
}

// ---- live danmaku through the live client and a local WebSocket server ---------

namespace {
// Sends the live server's host name to the local port and accepts the test certificate, so the
// client connects over TLS by the name the service gave it.
std::shared_ptr<const vorlent::service::NetworkConfig> ws_pins(int port) {
  Json doc = {{"ca_file", vorlent::testing::test_tls().cert_file},
              {"pins", {{"broadcastlv.chat.bilibili.com", "127.0.0.1:" + std::to_string(port)}}}};
  return vorlent::service::NetworkConfig::from_json_text(doc.dump());
}

// A num of 1 and a larger one are spoken differently, so the caller chooses it.
std::string gift(int num) {
  return vorlent::live::test::message(
      R"({"cmd":"SEND_GIFT","data":{"giftName":"辣条","num":)" + std::to_string(num) +
      R"(,"uname":"小明","uid":5,"price":100,"total_coin":100}})");
}
std::string super_chat() {
  return vorlent::live::test::message(
      R"({"cmd":"SUPER_CHAT_MESSAGE","data":{"message":"加油","price":30,"uid":6,)"
      R"("user_info":{"uname":"阿红"},"background_color":"#EDF5FF"}})");
}
// `user_json` goes in as raw JSON, so [42] can stand for a user without a name. `text` is put
// between quotes unescaped and must hold no quotes or backslashes.
std::string danmaku_from(const std::string& text, const std::string& user_json) {
  return vorlent::live::test::message(R"({"cmd":"DANMU_MSG","info":[[0,1,25,16777215],")" + text +
                                      R"(",)" + user_json + "]}");
}
}  // namespace

TEST_F(SeamWindow, LiveRoomSpeaksAndListsDanmakuGiftsAndSuperChats) {
  using vorlent::live::test::connect_reply;
  using Action = WsTestServer::Action;
  WsTestServer::Script script;
  // Everything is sent in answer to the client's first frame; later frames get no reply.
  script.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    if (index != 0) return WsTestServer::Actions{};
    // The connect reply has to come first. The two gifts and the super chat share one frame, so
    // the client must split it into its packets. The danmaku without a name comes last.
    return WsTestServer::Actions{
        Action::send(connect_reply()),
        Action::send(danmaku_from("大家好", R"([42,"观众"])")),
        Action::send(gift(1) + gift(3) + super_chat()),
        Action::send(danmaku_from("没有名字", R"([42])")),
    };
  };
  WsTestServer server(script);
  // Turns the short id 100 into the real id 5440, which the request for the server list has to
  // use.
  fake.on("GET", "api.live.bilibili.com", "/room/v1/Room/get_info",
          Reply::envelope(0, {{"room_id", 5440}, {"short_id", 100}, {"live_status", 1}}));
  fake.on("GET", "api.live.bilibili.com", "/xlive/web-room/v1/index/getDanmuInfo",
          Reply::envelope(0, {{"token", "tok"},
                              {"host_list", {{{"host", "broadcastlv.chat.bilibili.com"},
                                              {"port", 2243}, {"wss_port", server.port()}}}}}));
  ASSERT_TRUE(save_danmaku_reading_config(true));
  PlayerOpenArgs a = args();
  a.is_live = true;
  a.room_id = 100;  // the short id
  a.tolk_available = [] { return true; };
  // Together with the wss_port in the reply above, this brings the connection to the local server.
  a.live_network_config = ws_pins(server.port());
  open(std::move(a));
  EXPECT_TRUE(window->live_danmaku_reading_enabled()) << "the saved switch";
  // The second danmaku is the last message sent, so once it is listed, the gifts and the super
  // chat before it have been handled too.
  ASSERT_TRUE(pump_until([&] { return window->live_danmaku_list().size() >= 2; }, 10000));
  EXPECT_TRUE(window->live_pump_running());
  EXPECT_EQ(fake.requests_to("/xlive/web-room/v1/index/getDanmuInfo").at(0).param("id"), "5440")
      << "the real room id";
  const auto& entries = window->live_danmaku_list().entries();
  // Only danmaku are listed. Gifts and super chats are spoken, so two entries stand against five
  // spoken texts.
  EXPECT_EQ(entries[0].user, "观众");
  EXPECT_EQ(entries[0].text, "大家好");
  EXPECT_EQ(entries[1].user, "匿名");
  // Eight characters, as in 12:00:00.
  EXPECT_EQ(entries[0].time.size(), 8u);
  std::vector<std::string> texts;
  for (auto& [t, interrupt] : spoken) {
    texts.push_back(t);
    // Live messages wait their turn; an interrupting one would cut off the message before it.
    EXPECT_FALSE(interrupt);
  }
  // A single gift is spoken without a number, three with one. Danmaku are spoken without the
  // user's name.
  EXPECT_EQ(texts, (std::vector<std::string>{"大家好", "小明送出辣条", "小明送出辣条乘以3",
                                             "醒目留言，阿红说，加油", "没有名字"}));

  window->on_show_live_danmaku_list();
  LiveDanmakuListWindow* list = window->live_list_window();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetTitle().utf8_string(), "实时弹幕");
  EXPECT_EQ(list->list()->GetTextValue(0, 0).utf8_string(), "没有名字") << "newest first";
  EXPECT_EQ(list->status_text().utf8_string(), "共 2 条弹幕");

  // D: speech only; the connection and the list stay.
  spoken.clear();
  press_key(window, GDK_KEY_d);
  pump(30);
  EXPECT_FALSE(window->live_danmaku_reading_enabled());
  EXPECT_EQ(spoken, (std::vector<std::pair<std::string, bool>>{{"直播弹幕朗读已关闭", true}}));
  EXPECT_FALSE(load_danmaku_reading_config().enabled);
  // The connection from before is still open, so this arrives without a reconnect.
  server.send(0, danmaku_from("之后", R"([1,"甲"])"));
  ASSERT_TRUE(pump_until([&] { return window->live_danmaku_list().size() == 3; }, 5000));
  // The one entry is the announcement of the switch itself.
  EXPECT_EQ(spoken.size(), 1u) << "reading off speaks nothing";
  // The open list follows the data by its own timer, a moment after the entry is stored, so this
  // has to wait.
  ASSERT_TRUE(pump_until([&] { return list->status_text().utf8_string() == "共 3 条弹幕"; }, 3000));
  EXPECT_EQ(list->list()->GetTextValue(0, 0).utf8_string(), "之后");
  press_key(window, GDK_KEY_d);
  pump(30);
  EXPECT_TRUE(load_danmaku_reading_config().enabled) << "saved for the next video";

  // The live prompt does not pause the stream.
  state->take();
  when_shown<DanmakuInputDialog>([&](DanmakuInputDialog* d) { press_key(d, GDK_KEY_Escape); });
  window->on_send_danmaku();
  auto calls = state->take();
  // A live stream cannot be picked up where it was left, so it has to run on while the user types.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "pause"), 0);

  wxWeakRef<wxWindow> list_ref(list);
  window->Close();
  pump(200);
  EXPECT_FALSE(list_ref);
  // Closing the window must also end the network connection; the server waits up to 5 s to see it
  // go.
  EXPECT_TRUE(server.wait_for_close(0, std::chrono::seconds(5)));
}

namespace {

// The first column from top to bottom, in the order a reader meets the rows.
std::vector<std::string> shown_texts(LiveDanmakuListWindow* w) {
  std::vector<std::string> out;
  for (int r = 0; r < w->list()->GetItemCount(); ++r)
    out.push_back(w->list()->GetTextValue(r, 0).utf8_string());
  return out;
}

// The list stores the oldest entry first and the window shows the newest on top, so the expected
// order is the reverse of the stored one.
std::vector<std::string> newest_first(const LiveDanmakuList& list) {
  std::vector<std::string> out;
  for (auto it = list.entries().rbegin(); it != list.entries().rend(); ++it) out.push_back(it->text);
  return out;
}

// `next` goes on counting across calls, so every danmaku has a text of its own and a row can be
// recognised wherever it moves.
void add_numbered(LiveDanmakuList& list, int& next, int count) {
  for (int i = 0; i < count; ++i, ++next) list.add({"12:00:00", "u", std::to_string(next)});
}

std::string selected_text(LiveDanmakuListWindow* w) {
  const int row = w->list()->GetSelectedRow();
  // With nothing selected the text is empty, which no numbered danmaku can be.
  return row == wxNOT_FOUND ? std::string() : w->list()->GetTextValue(row, 0).utf8_string();
}

}  // namespace

// A reader on a row keeps that danmaku while new ones come in on top; Down
// then goes on to the next older one, not back to the start.
TEST(LiveDanmakuListKeys, TheSelectedDanmakuStaysWhileNewOnesArrive) {
  // The window keeps a pointer to this list, so the list has to exist for as long as the window
  // does.
  LiveDanmakuList source;
  int next = 1;
  add_numbered(source, next, 3);
  auto* w = new LiveDanmakuListWindow(&source, {});
  w->Show();
  pump(150);
  vorlent::testing::give_keyboard_focus(w);
  // The arrow keys have to reach the list itself, not just its window.
  w->list()->SetFocus();
  pump(50);
  ASSERT_EQ(shown_texts(w), (std::vector<std::string>{"3", "2", "1"}));
  auto press = [w](unsigned key) {
    press_key(w, key);
    pump(30);
  };
  // `count` new danmaku and one tick of the window's timer.
  auto arrive = [&](int count) {
    add_numbered(source, next, count);
    // Called directly, so the test does not depend on when the timer would tick. After every
    // arrival all rows are compared with the source.
    w->refresh_if_changed();
    EXPECT_EQ(shown_texts(w), newest_first(source));
  };
  // Down onto the second row, as a reader would get there.
  for (int i = 0; i < 3 && selected_text(w) != "2"; ++i) press(GDK_KEY_Down);
  ASSERT_EQ(selected_text(w), "2");

  arrive(2);
  // Two rows came in on top, so 2 went from the second row to the fourth. The selection has to
  // follow the danmaku, not the row number.
  EXPECT_EQ(selected_text(w), "2");
  EXPECT_EQ(w->status_text().utf8_string(), "共 5 条弹幕");
  press(GDK_KEY_Down);
  // A view that moved only the selection would go on from the old cursor row and land on 3, not on
  // 1.
  EXPECT_EQ(selected_text(w), "1") << "the cursor moved with its row";

  // The list fills past its limit: the oldest rows leave, and with them the
  // selected one, so the oldest row left takes the selection.
  arrive(497);
  // 5 + 497 makes 502 and the list holds 500, so 1 and 2 are gone. The selected 1 was one of them,
  // and 3 is now the last row.
  EXPECT_EQ(selected_text(w), "3");
  EXPECT_EQ(w->status_text().utf8_string(), "共 500 条弹幕");
  press(GDK_KEY_Up);
  EXPECT_EQ(selected_text(w), "4") << "the cursor is on the row that took the selection";

  // More than the list holds at once: all rows anew, the row number kept.
  w->list()->SelectRow(10);
  arrive(600);
  // 600 new entries push out all 500 old ones, so no row is left to follow. Row 10 held 492 and
  // now holds 1092, with 1102 on top.
  EXPECT_EQ(w->list()->GetSelectedRow(), 10);

  // A refresh without new entries has to leave the rows alone, or a reader would be disturbed on
  // every tick.
  const auto before = shown_texts(w);
  w->refresh_if_changed();
  EXPECT_EQ(shown_texts(w), before) << "nothing new, nothing changed";
  // Destroyed while `source` still exists; the pump lets the deletion take place before the test
  // returns.
  w->Destroy();
  pump(30);
}
