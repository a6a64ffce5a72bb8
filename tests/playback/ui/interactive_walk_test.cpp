// An interactive video walked node by node in the real main window against
// the fake service: the player behind the media seam, the walk's timers
// stepped by the test on the clock seam.
#include <wx/listbox.h>

#include <fstream>
#include <wx/timer.h>

#include "fake_player.h"
#include "playback/ui/interactive_choice_dialog.h"
#include "support/list_window.h"
#include "support/temp_folder.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {
const char* kBvid = "BV1GJ411x7h7";
const std::int64_t kAid = 170001, kCid = 279786;

// One captured start_timer call. Nothing fires on its own: a test reads the delay, then calls fire
// itself, so the walk's waits cost no real time.
struct Timer {
  double seconds;
  std::function<void()> fire;
};

Json choice(std::int64_t id, const char* text, std::int64_t cid) {
  return {{"id", id}, {"option", text}, {"cid", cid}, {"is_default", 0}};
}

// The edge graph: the start node offers one way on, edge 101 three, and
// every other edge is an ending.
Json edge_reply(const std::string& edge, std::int64_t start_time_r) {
  Json choices = Json::array();
  std::int64_t cid = kCid;
  // An empty edge is the request for the start node, which the reply below reports as edge_id 1
  // with cid 279786.
  if (edge.empty()) choices.push_back(choice(101, "继续", 2001));
  if (edge == "101") {
    cid = 2001;
    choices = {choice(201, "甲", 3001), choice(202, "乙", 3002), choice(203, "丙", 3003)};
  }
  Json data = {{"title", "节点"}, {"edge_id", edge.empty() ? 1 : std::stoll(edge)},
               {"story_list", {{{"edge_id", 1}, {"cid", cid}, {"is_current", 1}}}},
               {"edges", Json::object()}};
  // An ending leaves "edges" an empty object, with no "questions" key at all, and that is how the
  // walk can tell it from a node with options.
  if (!choices.empty())
    data["edges"]["questions"] = {{{"start_time_r", start_time_r}, {"pause_video", 1}, {"choices", choices}}};
  return data;
}

// The fixture replaces the launcher's timers, clock and player. `players` and `opened_cids` grow
// together in prepare_player, so the same index in both is the same opened window.
struct WalkWindow : ListWindow {
  std::vector<Timer> timers;
  double now = 100;
  std::vector<std::shared_ptr<test::FakePlayerState>> players;  // one per opened window
  std::vector<std::int64_t> opened_cids;
  // Read by the edge handler when a request arrives, so a test may change it after SetUp.
  std::int64_t start_time_r = 0;

  void SetUp() override {
    // The base set-up comes first; the replies below then turn the sample view into an interactive
    // video with the ids of this test.
    ListWindow::SetUp();
    Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
    view["data"]["rights"]["is_stein_gate"] = 1;
    view["data"]["aid"] = kAid;
    view["data"]["bvid"] = kBvid;
    view["data"]["cid"] = kCid;
    fake.get("/x/web-interface/view", Reply::json(view));
    // The graph version given here must come back in the later edge requests; the first test
    // checks for 77.
    fake.get("/x/player/v2", Reply::envelope(0, {{"interaction", {{"graph_version", 77}}}}));
    // Answers each request by its own edge_id, so the walk can move through the graph without a
    // reply queued per step.
    fake.on("GET", "api.bilibili.com", "/x/stein/edgeinfo_v2", [this](const LoggedRequest& r) {
      return Reply::envelope(0, edge_reply(r.param("edge_id"), start_time_r));
    });
    fake.get("/x/player/wbi/playurl",
             Reply::envelope(0, {{"dash", {{"video", {{{"baseUrl", "https://upos.example/v.m4s"}}}},
                                           {"audio", {{{"baseUrl", "https://upos.example/a.m4s"}}}}}}}));
    fake.get("/x/web-interface/history/cursor", Reply::envelope(0, {{"list", Json::array()}}));
  }
  void open_walk(const std::string& mode = "builtin") {
    ASSERT_TRUE(open(false));
    shell().player_mode = mode;
    // The clock and the launcher hooks are replaced before Return is pressed below, so that the
    // very first player and timer are already captured.
    shell().clock.now_seconds = [this] { return now; };
    auto& l = frame->playback().launchers;
    l.start_timer = [this](double s, std::function<void()> f) { timers.push_back({s, std::move(f)}); };
    // Launches no process and returns an empty optional, so the external player case needs no real
    // program.
    l.start_process = [](const std::vector<std::string>&) { return std::optional<std::string>(); };
    // Each window gets a fresh state of its own. The backend lambda holds the shared_ptr by value,
    // so the test and the player work on one state, and the test can set length, time and events
    // after the window is open.
    l.prepare_player = [this](playback::PlayerOpenArgs& a) {
      auto state = std::make_shared<test::FakePlayerState>();
      players.push_back(state);
      opened_cids.push_back(a.cid);
      a.make_backend = [state](const std::vector<std::string>&) {
        return std::make_shared<test::FakeBackend>(state);
      };
      a.dialogs = std::make_shared<RecordingDialogs>();
    };
    show_rows("home", {{{"title", "互动视频"}, {"bvid", kBvid}, {"aid", kAid}}});
    put_cursor(0);
    key(GDK_KEY_Return);
  }
  // Fires the arming polls until one of them ends the arming.
  void run_polls(int at_most = 20) {
    // The limit ends the loop if the polls keep queueing one another. The ASSERT leaves only this
    // helper, not the calling test.
    for (int i = 0; i < at_most; ++i) {
      ASSERT_TRUE(pump_until([&] { return !timers.empty(); }, 5000)) << "no poll queued";
      auto t = timers.back();
      // Any delay other than the 0.5 s poll is left in `timers` for the test to inspect, such as
      // the 20 s fallback.
      if (t.seconds != 0.5) return;
      // Taken out before it fires, because firing may push the next poll; `t` is a copy and
      // outlives the removal.
      timers.pop_back();
      pump(30);
      t.fire();
      pump(30);
      // A poll that queued no successor has ended the arming.
      if (timers.empty()) return;
    }
  }
  size_t edge_requests() { return fake.count("/x/stein/edgeinfo_v2"); }
};

// Runs `act` on the choice dialog from inside its modal loop.
void answer_dialog(std::function<void(playback::InteractiveVideoChoiceDialog*)> act) {
  // On the heap because it must go on ticking after this function returns, while the dialog's
  // modal loop runs.
  auto* timer = new wxTimer();
  auto ticks = std::make_shared<int>(0);
  timer->Bind(wxEVT_TIMER, [timer, act, ticks](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<playback::InteractiveVideoChoiceDialog*>(w); d && d->IsShown()) {
        // Acts on the fourth tick that finds the dialog shown, at about 30 ms each, so that it has
        // time to settle before it gets keys.
        if (++*ticks < 4) return;
        timer->Stop();
        // Deleted later, since the timer's own handler is still running here.
        wxTheApp->CallAfter([timer] { delete timer; });
        wxTheApp->CallAfter([d, act] { act(d); });
        return;
      }
  });
  timer->Start(30);
}
}  // namespace

// Covers the two ways a node can end: a single option is taken after a wait, several options go
// through the dialog. The last request must carry the whole path.
TEST_F(WalkWindow, OneOptionWaitsTenSecondsThenThreeOptionsAskAndTheChoicePathGoesOut) {
  open_walk();
  ASSERT_TRUE(pump_until([&] { return players.size() == 1; }, 8000));
  EXPECT_EQ(opened_cids[0], kCid);
  run_polls();
  ASSERT_TRUE(timers.empty()) << "attached to the window";
  // The node ends 3 s after the listener was attached.
  auto& first = *players[0];
  first.length = 3000;
  first.time = 3000;
  now = 103;
  // Taken before the end event, so that any request made during the wait would show as a
  // difference.
  const size_t asked = edge_requests();
  first.handler(playback::MediaEvent::EndReached);
  ASSERT_TRUE(pump_until([&] { return !timers.empty(); }, 3000));
  // The clock went from 100 to 103, so 3 of the 10 seconds have passed and 7 remain.
  EXPECT_NEAR(timers.back().seconds, 7.0, 1e-9) << "not before 10 s";
  pump(100);
  EXPECT_EQ(edge_requests(), asked) << "the next node waits";
  // Copied before the clear, which destroys the stored callback.
  auto wait = timers.back();
  timers.clear();
  wait.fire();

  ASSERT_TRUE(pump_until([&] { return players.size() == 2; }, 8000));
  EXPECT_EQ(opened_cids[1], 2001);
  run_polls();
  std::vector<std::string> listed;
  // Set up before EndReached, because the dialog's modal loop may start inside that event.
  answer_dialog([&](playback::InteractiveVideoChoiceDialog* d) {
    for (unsigned i = 0; i < d->list()->GetCount(); ++i) listed.push_back(d->list()->GetString(i).utf8_string());
    press_key(d, GDK_KEY_2);
  });
  players[1]->length = 60000;
  players[1]->time = 59000;
  // No timer is fired from here on: with three options the dialog alone leads to the next window.
  players[1]->handler(playback::MediaEvent::EndReached);
  ASSERT_TRUE(pump_until([&] { return players.size() == 3; }, 8000));
  EXPECT_EQ(listed, (std::vector<std::string>{"甲", "乙", "丙"}));
  EXPECT_EQ(opened_cids[2], 3002);
  bool found = false;
  for (const auto& r : fake.requests_to("/x/stein/edgeinfo_v2"))
    if (r.param("edge_id") == "202") {
      // Edge 101 was taken from the start node and 202 was the second option there, so both ids
      // are sent in the order walked.
      EXPECT_EQ(r.param("choices"), "101,202");
      EXPECT_EQ(r.param("graph_version"), "77");
      found = true;
    }
  EXPECT_TRUE(found);
  pump(300);
  EXPECT_TRUE(timers.empty()) << "an ending arms nothing";
}

TEST_F(WalkWindow, EscStopsTheWalkAndAFailedStreamOffersAtOnce) {
  start_time_r = 0;
  open_walk();
  ASSERT_TRUE(pump_until([&] { return players.size() == 1; }, 8000));
  // The stream failed before the first poll: the options come without
  // waiting for an end.
  players[0]->handler(playback::MediaEvent::EncounteredError);
  // The poll that follows finds a player that is already over, not one it can attach to.
  players[0]->state = playback::MediaState::Ended;
  now = 200;
  run_polls(1);
  // No start was ever recorded, so the single option is taken at once.
  ASSERT_TRUE(pump_until([&] { return players.size() == 2; }, 8000));
  run_polls();
  answer_dialog([](playback::InteractiveVideoChoiceDialog* d) { press_key(d, GDK_KEY_Escape); });
  // The node ends normally, so the dialog comes up and Escape is the only thing that can stop the
  // walk.
  players[1]->length = 60000;
  players[1]->time = 60000;
  players[1]->handler(playback::MediaEvent::EndReached);
  // Long enough for a third window to open if the walk had gone on.
  pump(800);
  EXPECT_EQ(players.size(), 2u) << "cancelled: no next node";
  EXPECT_FALSE(frame->playback()._current_node_key);
}

TEST_F(WalkWindow, ExternalPlayerGetsTheOptionsAfterTheFallbackAndAnOrdinaryVideoCancelsIt) {
  // Declared first so that the path exists for the whole test.
  const TempFile pot_file("potplayer", "PotPlayerMini64.exe");
  const std::filesystem::path& pot = pot_file.path();
  { std::ofstream(pot) << "x"; }
  open_walk("potplayer");
  shell().player_config_manager->set_potplayer_path(pot.string());
  ASSERT_TRUE(pump_until([&] { return edge_requests() >= 2; }, 8000));
  run_polls();
  ASSERT_EQ(timers.size(), 1u);
  // With no built-in window to attach to, all 20 polls of 0.5 s run out and only this timer is
  // left.
  EXPECT_EQ(timers[0].seconds, 20.0) << "after the 20 polls, the fallback";
  // Copied and removed, so that a non-empty list further down can only mean the next node's
  // timers.
  auto fallback = timers[0];
  timers.clear();
  const size_t before = edge_requests();
  fallback.fire();
  // One option: taken at once, since no window ever recorded a start.
  ASSERT_TRUE(pump_until([&] { return edge_requests() > before; }, 5000));

  // The next node's fallback is pending when an ordinary video starts.
  ASSERT_TRUE(pump_until([&] { return !timers.empty(); }, 5000));
  run_polls();
  ASSERT_EQ(timers.size(), 1u);
  // This one belongs to edge 101, which has three options. If it still counted, it would ask
  // through the dialog, which is what the last check looks for.
  auto second_fallback = timers[0];
  timers.clear();
  frame->playback()._play_video_single(kBvid, kAid, "普通视频", kCid, false);
  EXPECT_FALSE(frame->playback()._current_node_key);
  // Fired by hand after the walk was dropped, as a timer that was already due would be. It has to
  // find that its node is no longer current.
  second_fallback.fire();
  pump(300);
  for (wxWindow* w : wxTopLevelWindows)
    EXPECT_EQ(dynamic_cast<playback::InteractiveVideoChoiceDialog*>(w), nullptr) << "no stale dialog";
  std::filesystem::remove(pot);
}
