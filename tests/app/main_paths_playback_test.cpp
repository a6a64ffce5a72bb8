// An interactive video whose start node offers nothing, entered by Enter in
// the real main window against the fake service.
#include "playback/ui/interactive_choice_dialog.h"
#include "support/list_window.h"

namespace vorlent::testing {
namespace {

// Records what playback asks of its launchers. The two hooks set in the test fill these vectors,
// one entry for each call, so the test can tell one opened player from two and an armed timer from
// none.
struct EndingAtTheStart : ListWindow {
  std::vector<playback::PlayerOpenArgs> opened;
  std::vector<double> timers;
};

TEST_F(EndingAtTheStart, TheFirstPartPlaysAndNoChoiceComes) {
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  view["data"]["rights"]["is_stein_gate"] = 1;
  const std::int64_t aid = view["data"]["aid"], cid = view["data"]["cid"];
  const std::string bvid = view["data"]["bvid"];
  fake.get("/x/web-interface/view", Reply::json(view));
  Json player = sample_json("api.bilibili.com/x/player/v2.json");
  player["data"]["interaction"] = {{"graph_version", 77}};
  fake.get("/x/player/v2", Reply::json(player));
  // The service's node reply with its question taken out.
  Json node = sample_json("api.bilibili.com/x/stein/edgeinfo_v2.json");
  node["data"]["edges"].erase("questions");
  fake.get("/x/stein/edgeinfo_v2", Reply::json(node));
  fake.get("/x/player/wbi/playurl", Reply::sample("api.bilibili.com/x/player/wbi/playurl.dash.json"));
  fake.get("/x/web-interface/history/cursor", Reply::envelope(0, {{"list", Json::array()}}));

  ASSERT_TRUE(open(false));
  shell().player_mode = "builtin";
  auto& l = frame->playback().launchers;
  // The callback is dropped and only the length is kept, so a timer armed here would never fire
  // but would still be seen.
  l.start_timer = [this](double s, std::function<void()>) { timers.push_back(s); };
  l.prepare_player = [this](playback::PlayerOpenArgs& a) {
    // Copied before the changes below, so opened[0] holds the arguments as playback passed them.
    opened.push_back(a);
    a.make_backend = [](const std::vector<std::string>&) { return std::shared_ptr<playback::MediaBackend>(); };
    a.dialogs = std::make_shared<RecordingDialogs>();
  };
  show_rows("home", {{{"title", "互动视频"}, {"bvid", bvid}, {"aid", aid}}});
  put_cursor(0);
  key(GDK_KEY_Return);

  ASSERT_TRUE(pump_until([&] { return !opened.empty(); }, 8000)) << status();
  EXPECT_EQ(opened[0].cid, cid) << "the video's first part";
  EXPECT_EQ(opened[0].aid, aid);
  EXPECT_FALSE(opened[0].audio_url.empty()) << "the interactive form: DASH video with its audio";
  auto asked = fake.requests_to("/x/stein/edgeinfo_v2");
  ASSERT_EQ(asked.size(), 1u) << "an ending asks for no current node";
  EXPECT_EQ(asked[0].param("aid"), std::to_string(aid));
  EXPECT_EQ(asked[0].param("graph_version"), "77");
  EXPECT_FALSE(asked[0].has_param("edge_id")) << "the start node names no edge";
  // An absence cannot be waited for, so events run for another half second before the checks that
  // no timer, dialog, message box or second player came.
  pump(500);
  EXPECT_TRUE(timers.empty()) << "an ending arms nothing";
  for (wxWindow* w : wxTopLevelWindows)
    EXPECT_EQ(dynamic_cast<playback::InteractiveVideoChoiceDialog*>(w), nullptr) << "no choice dialog";
  // The streamed text is evaluated only when the check fails, so boxes[0] is never read from an
  // empty list.
  EXPECT_TRUE(dialogs->boxes.empty()) << dialogs->boxes[0].first;
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace vorlent::testing
