// The built-in player window under Xvfb: real libvlc playing a guarded
// loopback clip with progress reports and the orderly close; the key table
// and the Esc rule driven through GTK key events against the media seam.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include <gdk/gdkkeysyms.h>

#include "support/gui_keys.h"
#include "fake_player.h"
#include "media_fixture.h"
#include "playback/player_settings.h"
#include "playback/ui/main_player_window.h"
#include "service/bili_api.h"
#include "support/demo_media.h"
#include "support/fake_service.h"
#include "support/temp_folder.h"

using namespace vorlent::playback;
using namespace vorlent::test;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::pump;
using vorlent::testing::pump_until;
using vorlent::testing::press_key;
using vorlent::testing::Reply;
using Calls = std::vector<std::string>;

namespace {

// The boxes a window showed, and what its text entry answers.
struct Boxes : vorlent::ui::Dialogs {
  // Filled by message and ask_yes_no, in the order the boxes came. ask_text adds nothing here, so
  // a count of shown boxes leaves the text prompts out.
  std::vector<std::pair<std::string, std::string>> shown;  // text, title
  // Left unset, ask_text answers nullopt at once, so a test that never expects a prompt need not
  // provide one.
  std::function<std::optional<wxString>()> answer_text;
  void message(wxWindow*, const wxString& text, const wxString& title, vorlent::ui::BoxKind) override {
    shown.emplace_back(text.utf8_string(), title.utf8_string());
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    shown.emplace_back(text.utf8_string(), title.utf8_string());
    // The question is recorded and answered with no, so nothing waits for a user.
    return false;
  }
  std::optional<wxString> ask_text(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return answer_text ? answer_text() : std::nullopt;
  }
};

// The window's boxes go to `boxes`, which outlives the window in every test.
PlayerOpenArgs base_args(Boxes& boxes) {
  PlayerOpenArgs a;
  // The deleter does nothing because the recorder is a test's local or a fixture member; the last
  // shared_ptr must not delete an object that did not come from new.
  a.dialogs = std::shared_ptr<vorlent::ui::Dialogs>(&boxes, [](vorlent::ui::Dialogs*) {});
  return a;
}

}  // namespace

TEST(PlayerWindowMedia, PlaysTheGuardedStreamReportsAndClosesInOrder) {
  std::string clip = make_clip(20.0);
  ASSERT_FALSE(clip.empty());
  GuardedMediaServer media(clip);
  FakeService fake;
  fake.post("/x/v2/history/report", Reply::sample("api.bilibili.com/x/v2/history/report.json"));
  FakeRuntime rt;
  auto client = std::make_shared<vorlent::service::BiliClient>(std::nullopt, 0, 0.5, rt.runtime(),
                                                               fake.config());
  Boxes boxes;
  int sync_close = 0, closed = 0;
  PlayerOpenArgs args = base_args(boxes);
  args.video_url = media.url();
  args.headers = {{"Referer", kReferer}, {"User-Agent", kUserAgent}};
  // Larger than 32 bits can hold, so an id narrowed to int on its way to the report would show in
  // the parameter check below.
  args.aid = 114375683741573;
  args.cid = 300;
  args.client = client;
  args.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
  args.parent_hooks.send_sync_close = [&] { ++sync_close; };
  // Both hooks write to locals of this test. The notice of the closed window comes after Close has
  // returned, which is why the test waits for it before it ends.
  args.parent_hooks.on_player_closed = [&] { ++closed; };

  MainPlayerWindow* window = play_video_main(nullptr, std::move(args));
  ASSERT_NE(window, nullptr) << (boxes.shown.empty() ? "" : boxes.shown[0].first);
  // The arguments carry no title, so this is the window's fallback.
  EXPECT_EQ(window->GetTitle().utf8_string(), "Bilibili视频");
  MediaPlayer* player = window->vlc_player();
  // The Playing state alone can come before a frame is shown; the advancing time and the video
  // output prove that the picture is really there.
  ASSERT_TRUE(pump_until([&] {
    return player->get_state() == MediaState::Playing && player->get_time() > 0 &&
           player->has_video_output();
  }, 60000)) << "state " << static_cast<int>(player->get_state());
  EXPECT_GT(media.served_ok(), 0);
  ASSERT_TRUE(pump_until([&] { return fake.count("/x/v2/history/report") >= 1; }, 30000));
  EXPECT_TRUE(pump_until([&] { return !window->load_timer_running(); }, 20000))
      << "stopped at the first frame";
  auto first = fake.requests_to("/x/v2/history/report").front();
  EXPECT_EQ(first.param("aid"), "114375683741573");
  EXPECT_EQ(first.param("cid"), "300");

  // Some whole seconds in, however slowly a loaded machine plays. The window
  // keeps the position of its last poll (every 0.5 s), so 2 s of media time
  // leave at least 1.5 s for the final report.
  ASSERT_TRUE(pump_until([&] { return player->get_time() >= 2000; }, 60000))
      << "time " << player->get_time();
  // Counted right before the close, so that the final report can be told from the one sent at the
  // start.
  size_t before = fake.count("/x/v2/history/report");
  EXPECT_EQ(before, 1u) << "not again before 15 s";
  // The sync hook runs inside this call, so its count can be checked at once; the closed hook
  // waits for the destruction.
  window->Close();
  window->Close();  // a second request while closing does nothing
  EXPECT_EQ(sync_close, 1);
  EXPECT_EQ(closed, 0) << "told once the window is destroyed";
  // The last report goes out after the window, on a worker.
  ASSERT_TRUE(pump_until([&] { return fake.count("/x/v2/history/report") > before; }, 30000));
  // Gives a surplus report time to arrive; without the pause the exact count below could pass too
  // early.
  pump(300);
  auto reports = fake.requests_to("/x/v2/history/report");
  ASSERT_EQ(reports.size(), before + 1) << "one final report";
  // Progress is read as whole seconds: the 1.5 s that are sure to be reached, cut down, still give
  // 1.
  EXPECT_GE(std::stoi(reports.back().param("progress")), 1);
  ASSERT_TRUE(pump_until([&] { return closed > 0; }, 20000));
  // The same grace for the notice: a second call would have to show up within it.
  pump(200);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(PlayerWindowMedia, AForbiddenStreamStopsAndTheWindowStaysOpen) {
  std::string clip = make_clip(2.0);
  GuardedMediaServer media(clip);
  Boxes boxes;
  PlayerOpenArgs args = base_args(boxes);
  args.video_url = media.url();  // no headers: the server refuses
  args.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
  MainPlayerWindow* window = play_video_main(nullptr, std::move(args));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pump_until([&] { return !window->is_playing(); }, 60000));
  // The clip lasts only 2 s and would also stop by itself once played. The zero count is what ties
  // the stop to the refusal.
  EXPECT_EQ(media.served_ok(), 0);
  EXPECT_FALSE(window->closing());
  EXPECT_TRUE(window->IsShown());
  window->Close();
  pump(100);
}

// The demo's clip as scripts/demo serves it: DASH video with its separate
// audio stream, behind the CDN's header check.
TEST(PlayerWindowMedia, PlaysTheDemoClipWithPictureAndSound) {
  // Declared before the media built on its path, so it is destroyed after it.
  const vorlent::testing::TempFolder folder("player-demo");
  vorlent::testing::DemoMedia media(folder.path());
  ASSERT_TRUE(media.ok());
  Boxes boxes;
  PlayerOpenArgs args = base_args(boxes);
  args.video_url = media.video_url();
  args.audio_url = media.audio_url();
  args.headers = {{"Referer", "https://www.bilibili.com/"},
                  {"User-Agent", vorlent::service::kDefaultUserAgent}};
  args.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
  MainPlayerWindow* window = play_video_main(nullptr, std::move(args));
  ASSERT_NE(window, nullptr) << (boxes.shown.empty() ? "" : boxes.shown[0].first);
  MediaPlayer* player = window->vlc_player();
  MediaPlayer* audio = window->audio_vlc_player();
  // The separate audio address gives the window a second player; the checks on the video player
  // say nothing about this one.
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(pump_until([&] {
    return player->get_state() == MediaState::Playing && player->get_time() > 0 &&
           player->has_video_output();
  }, 60000)) << "state " << static_cast<int>(player->get_state());
  // An EXPECT, so that after a silent audio stream the refusal count below is still checked and
  // helps to tell why.
  EXPECT_TRUE(pump_until([&] { return audio->get_state() == MediaState::Playing && audio->get_time() > 0; }, 30000))
      << "audio state " << static_cast<int>(audio->get_state()) << " at " << audio->get_time() << " served " << media.served() << " refused " << media.refused();
  // Zero over both streams: the audio player has to send the same headers as the video player.
  EXPECT_EQ(media.refused(), 0);
  EXPECT_TRUE(pump_until([&] { return !window->load_timer_running(); }, 20000));
  window->Close();
  pump(200);
  EXPECT_TRUE(boxes.shown.empty());
}

// An address libvlc cannot open: the failure box comes at once, with the
// time-out box's text, and only once.
TEST(PlayerWindowMedia, AnAddressThatCannotBeOpenedIsToldAtOnce) {
  Boxes boxes;
  PlayerOpenArgs args = base_args(boxes);
  // A well-formed http address on a port where nothing listens, so the failure comes from opening
  // the stream and not from the check of the address.
  args.video_url = "http://127.0.0.1:" + std::to_string(vorlent::testing::unused_loopback_port()) + "/v.m4s";
  args.vlc_args = {"--aout=adummy", "--avcodec-hw=none", "--quiet"};
  MainPlayerWindow* window = play_video_main(nullptr, std::move(args));
  ASSERT_NE(window, nullptr);
  // Far below the 30 s time-out.
  ASSERT_TRUE(pump_until([&] { return !boxes.shown.empty(); }, 30000));
  EXPECT_EQ(boxes.shown[0],
            (std::pair<std::string, std::string>{"视频加载超时，请检查网络连接或尝试其他播放器", "加载超时"}));
  // A timer left running would later bring the same text a second time.
  EXPECT_FALSE(window->load_timer_running());
  // Time for a second box to appear before the count is checked.
  pump(500);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(window->IsShown());
  window->Close();
  pump(100);
}

// ---- keys against the seam -------------------------------------------------

namespace {

// Runs the real window on a fake backend, so a key is judged by the player calls it records, the
// hook counts and the boxes, with no stream or libvlc. The hooks and the backend factory capture
// the fixture itself, so the window has to be closed and its pending events pumped before the
// fixture goes; TearDown sees to that.
struct KeyFixture : ::testing::Test {
  // Shared with the backend made in open: tests set the time, length and state the window will
  // read, and fetch the recorded calls with take().
  std::shared_ptr<FakePlayerState> state = std::make_shared<FakePlayerState>();
  Boxes boxes;
  int seeks = 0, rates = 0, closed = 0, sync_close = 0;
  // The window may end itself (Esc, the end of the media): held weakly, as
  // the program holds its players.
  wxWeakRef<MainPlayerWindow> window;

  void open(bool esc_exit = false) {
    // The settings are written before the window is made, so choices saved by an earlier test do
    // not carry over. The expected values rest on them: step index 1 is 10 s, and volume 0.5 is
    // 50, which one Up raises to 60.
    ASSERT_TRUE(save_esc_exit_config(esc_exit));
    save_fullscreen_config(false);
    save_seek_step_config_vlc(1);
    save_playback_rate_config(1.0);
    save_volume_config(0.5);
    PlayerOpenArgs a = base_args(boxes);
    a.video_url = "https://upos.example/v.m4s";
    a.make_backend = [this](const std::vector<std::string>&) {
      return std::make_shared<FakeBackend>(state);
    };
    a.parent_hooks.send_sync_seek = [this] { ++seeks; };
    a.parent_hooks.send_sync_rate = [this](double) { ++rates; };
    a.parent_hooks.send_sync_close = [this] { ++sync_close; };
    a.parent_hooks.on_player_closed = [this] { ++closed; };
    // Reads the member at each prompt, so a test can change the answer between two key presses.
    boxes.answer_text = [this]() -> std::optional<wxString> { return answer; };
    window = play_video_main(nullptr, std::move(a));
    ASSERT_NE(window, nullptr);
    window->Raise();
    // Lets the window finish starting before the values below are set; its start-up calls are then
    // dropped by take(), and each test begins with an empty list.
    pump(200);
    // Both in milliseconds: a media of 10:00, standing at 1:40.
    state->length = 600000;
    state->time = 100000;
    state->take();
  }
  void TearDown() override {
    // The weak reference is null if the window has ended itself, and a window already closing
    // needs no second request.
    if (window && !window->closing()) window->Close();
    pump(100);
  }
  void key(unsigned keyval, int mods = vorlent::testing::kNone) {
    press_key(window, keyval, mods);
    // The key is handled in the event loop; without this pump the callers would check before the
    // action has run.
    pump(30);
  }
  // Without a value the prompt counts as cancelled.
  std::optional<wxString> answer;
};

}  // namespace

// The rows depend on their order, since the window keeps its state between them: the first Space
// pauses and the second plays, the volume goes from 50 to 60 and back, and the rate climbs 1,
// 1.25, 1.5 and returns to 1. A row moved or added in between changes what later rows must expect.
TEST_F(KeyFixture, EachKeyReachesItsAction) {
  open();
  EXPECT_FALSE(state->key_input) << "libvlc's own keys are off";
  EXPECT_FALSE(state->mouse_input);
  struct Case {
    unsigned keyval;
    int mods;
    Calls calls;
  } cases[] = {
      {GDK_KEY_space, 0, {"pause"}},
      {GDK_KEY_space, 0, {"play"}},
      {GDK_KEY_Up, 0, {"volume 60"}},
      {GDK_KEY_Down, 0, {"volume 50"}},
      {GDK_KEY_Left, 0, {"time 90000"}},
      {GDK_KEY_Right, 0, {"time 110000"}},
      {GDK_KEY_c, 0, {"rate 1.25"}},
      {GDK_KEY_C, vorlent::testing::kCtrl, {"rate 1.5"}},
      {GDK_KEY_x, 0, {"rate 1.25"}},
      {GDK_KEY_z, 0, {"rate 1"}},
      {GDK_KEY_q, 0, {}},
      {GDK_KEY_t, 0, {}},
      {GDK_KEY_F4, 0, {}},
      {GDK_KEY_KP_Enter, 0, {}},
  };
  for (const auto& c : cases) {
    // Set back before each row, so that Left and Right both start at 100000 ms: one step of 10 s
    // gives 90000 and 110000.
    state->time = 100000;
    key(c.keyval, c.mods);
    EXPECT_EQ(state->take(), c.calls) << "key " << c.keyval;
  }
  // One for Left and one for Right; pause, volume and speed keys do not count as seeks.
  EXPECT_EQ(seeks, 2);
  EXPECT_EQ(rates, 1) << "only Z tells the room";
  // The keypad's Enter was among the keys, and unlike Return it does not switch to full screen.
  EXPECT_FALSE(window->is_fullscreen());
  EXPECT_FALSE(window->closing());
}

TEST_F(KeyFixture, EndedMediaPlaysAgainOnSpace) {
  open();
  // Set before the event is sent, so that a handler that asks the player for its state finds it
  // ended.
  state->state = MediaState::Ended;
  state->handler(MediaEvent::EndReached);
  ASSERT_FALSE(window->is_playing());
  key(GDK_KEY_space);
  // The stop has to come first: libvlc does not restart an ended media on play alone.
  EXPECT_EQ(state->take(), (Calls{"stop", "play"}));
  EXPECT_TRUE(window->is_playing());
}

TEST_F(KeyFixture, EscWithExitOffOnlyLeavesFullScreen) {
  open(false);
  key(GDK_KEY_Escape);
  EXPECT_FALSE(window->closing()) << "consumed, nothing else";
  key(GDK_KEY_Return);
  EXPECT_TRUE(window->is_fullscreen());
  key(GDK_KEY_Escape);
  EXPECT_FALSE(window->is_fullscreen());
  EXPECT_FALSE(window->closing());
}

TEST_F(KeyFixture, EscWithExitOnLeavesFullScreenThenCloses) {
  open(true);
  key(GDK_KEY_Return);
  ASSERT_TRUE(window->is_fullscreen());
  // One press does both: it leaves full screen and goes on to close the window.
  key(GDK_KEY_Escape);
  // The window may already have ended itself while the key was pumped.
  EXPECT_TRUE(!window || !window->is_fullscreen());
  ASSERT_TRUE(pump_until([&] { return closed == 1; }, 20000));
  // Tells TearDown that there is no window left to close.
  window = nullptr;
  EXPECT_EQ(sync_close, 1);
}

TEST_F(KeyFixture, TimeJumpAndItsRefusals) {
  open();
  // Seconds above 59 are accepted and simply added: 60 + 90 = 150 s, so the jump goes to 150000
  // ms.
  answer = wxString("1:90");
  key(GDK_KEY_F12);
  EXPECT_EQ(state->take(), Calls{"time 150000"});
  EXPECT_EQ(seeks, 1);
  answer = wxString("ab");
  key(GDK_KEY_F12);
  // 601 s, one second beyond the 600 s of the media.
  answer = wxString("10:01");
  key(GDK_KEY_F12);
  answer = std::nullopt;
  key(GDK_KEY_F12);
  // None of the three refused entries may move the player.
  EXPECT_TRUE(state->take().empty());
  // Two boxes for three entries: bad format and out of range are told, a cancelled prompt is
  // silent.
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].second, "格式错误");
  EXPECT_EQ(boxes.shown[1].second, "时间超出范围");
  EXPECT_NE(boxes.shown[1].first.find("输入时间: 10:01\n视频总长: 10:00"), std::string::npos);
  // A length of zero stands for a media not loaded yet. The answer is still nullopt here, which
  // would end in silence, so the box shows that the length is checked before the answer counts.
  state->length = 0;
  key(GDK_KEY_F12);
  EXPECT_EQ(boxes.shown.back().first, "视频尚未加载完成，请稍后再试");
}

TEST_F(KeyFixture, MenuChoicesReachTheirHandlers) {
  open();
  // The start is given as a string of seconds: 95 becomes 01:35 in the label and 95000 ms in the
  // jump.
  window->set_view_points(nlohmann::json::parse(R"([{"content":"正片","from":"95"}])"));
  auto menu = window->build_context_menu();
  // Gives null for a label that is not in the menu; the ids are assigned by the menu, so the tests
  // look them up by text.
  auto find = [&](const char* label) -> wxMenuItem* {
    int id = menu->FindItem(wxString::FromUTF8(label));
    return id == wxNOT_FOUND ? nullptr : menu->FindItem(id);
  };
  ASSERT_TRUE(find("正片：01:35"));
  ASSERT_TRUE(find("2.0x"));
  ASSERT_TRUE(find("60秒"));
  // The mark follows step index 1, saved by open.
  EXPECT_TRUE(find("10秒")->IsChecked());
  for (const char* label : {"正片：01:35", "2.0x", "60秒", "ESC键退出播放器"}) {
    // The event goes straight to the menu's handlers, so no menu has to pop up.
    wxCommandEvent e(wxEVT_MENU, find(label)->GetId());
    menu->ProcessEvent(e);
  }
  // Only two of the four choices reach the player; the step and the Esc rule change settings
  // alone.
  EXPECT_EQ(state->take(), (Calls{"time 95000", "rate 2"}));
  EXPECT_EQ(window->current_step_index(), 3);
  // Read back from the saved settings, so the choice holds for the next window too, not just for
  // this one.
  EXPECT_EQ(load_seek_step_config().index, 3);
  EXPECT_TRUE(window->esc_exit_enabled());
  EXPECT_TRUE(load_esc_exit_config());
  EXPECT_EQ(rates, 1);
  EXPECT_EQ(seeks, 1);
}

namespace {

// A window on the media seam whose two close hooks count.
MainPlayerWindow* counting_window(Boxes& boxes, wxWindow* parent, std::shared_ptr<vorlent::ui::UiGate> gate,
                                  std::shared_ptr<int> sync_close, std::shared_ptr<int> closed) {
  PlayerOpenArgs a = base_args(boxes);
  a.video_url = "https://upos.example/v.m4s";
  auto state = std::make_shared<FakePlayerState>();
  a.make_backend = [state](const std::vector<std::string>&) { return std::make_shared<FakeBackend>(state); };
  // May be null: the marker window below passes no gate and still gets its notice.
  a.parent_hooks.owner_gate = std::move(gate);
  // The counters are held by value through shared pointers, because a notice can arrive after the
  // caller's own variables are gone.
  a.parent_hooks.send_sync_close = [sync_close] { ++*sync_close; };
  a.parent_hooks.on_player_closed = [closed] { ++*closed; };
  return play_video_main(parent, std::move(a));
}

}  // namespace

// The hooks reach into the window's owner: once the owner is gone (its gate
// closed, its window destroyed) none runs, also the close notice that comes
// as the window is destroyed.
TEST(PlayerWindowHooks, RunOnlyWhileTheirOwnerLives) {
  // The two hooks run at different moments: sync_close during Close, closed at the destruction. A
  // gate shut between the two therefore lets the first through and stops the second, which is the
  // row with 1 and 0.
  enum class Owner { Lives, GateClosedFirst, GateClosesAfter, ParentGoesAfter, ParentGoesFirst };
  struct Case {
    const char* name;
    Owner owner;
    int sync_close, closed;  // the calls that reach the hooks
  } cases[] = {{"the owner lives", Owner::Lives, 1, 1},
               {"the owner's gate closed before the window", Owner::GateClosedFirst, 0, 0},
               {"the owner's gate closes before the window is destroyed", Owner::GateClosesAfter, 1, 0},
               {"the parent window goes after the window", Owner::ParentGoesAfter, 1, 1},
               {"the parent window goes first, taking the window with it", Owner::ParentGoesFirst, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Boxes boxes;
    auto gate = vorlent::ui::UiGate::create();
    const bool with_parent = c.owner == Owner::ParentGoesAfter || c.owner == Owner::ParentGoesFirst;
    // Held weakly because the frame is destroyed later by the event loop; the reference turning
    // null is what the wait below watches.
    wxWeakRef<wxFrame> parent(with_parent ? new wxFrame(nullptr, wxID_ANY, "owner") : nullptr);
    auto sync_close = std::make_shared<int>(0), closed = std::make_shared<int>(0);
    wxWeakRef<MainPlayerWindow> window(counting_window(boxes, parent.get(), gate, sync_close, closed));
    ASSERT_TRUE(window);
    // The order of these four steps makes the cases: a gate closed before Close stops both hooks,
    // one closed after it stops only the notice. With the parent going first the window never gets
    // a Close and is destroyed as its child.
    if (c.owner == Owner::GateClosedFirst) gate->close();
    if (c.owner != Owner::ParentGoesFirst) window->Close();
    if (c.owner == Owner::GateClosesAfter) gate->close();
    if (with_parent) parent->Destroy();
    ASSERT_TRUE(pump_until([&] { return !parent && !window; }, 5000));
    // A window closed now is told after every notice due before.
    Boxes later_boxes;
    auto later = std::make_shared<int>(0);
    MainPlayerWindow* marker = counting_window(later_boxes, nullptr, nullptr, std::make_shared<int>(0), later);
    ASSERT_NE(marker, nullptr);
    marker->Close();
    // Once the marker's notice is in, an earlier window's count of 0 means never called and not
    // merely still pending.
    ASSERT_TRUE(pump_until([&] { return *later == 1; }, 5000));
    EXPECT_EQ(*sync_close, c.sync_close);
    EXPECT_EQ(*closed, c.closed);
  }
}

// A close notice that fails is written to the diagnostics; the window still
// goes, and the notice is not tried twice.
TEST(PlayerWindowHooks, AFailingCloseNoticeIsLogged) {
  Boxes boxes;
  auto told = std::make_shared<int>(0);
  PlayerOpenArgs a = base_args(boxes);
  a.video_url = "https://upos.example/v.m4s";
  auto state = std::make_shared<FakePlayerState>();
  a.make_backend = [state](const std::vector<std::string>&) { return std::make_shared<FakeBackend>(state); };
  a.parent_hooks.on_player_closed = [told] {
    ++*told;
    // Thrown after counting, so a second attempt at the notice would show in the count.
    throw std::runtime_error("the owner's list is gone");
  };
  wxWeakRef<MainPlayerWindow> window(play_video_main(nullptr, std::move(a)));
  ASSERT_TRUE(window);
  ::testing::internal::CaptureStdout();
  window->Close();
  // Kept in a variable instead of asserted here: a failed ASSERT returns at once and would leave
  // the standard output captured.
  const bool gone = pump_until([&] { return !window; }, 5000);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(gone);
  EXPECT_EQ(*told, 1);
  EXPECT_NE(out.find("[ERROR] player: the close notice failed: the owner's list is gone"), std::string::npos) << out;
}
