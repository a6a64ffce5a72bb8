// The row actions against the fake service: what is asked, what is sent and
// which box follows.
#include "menu_window.h"

#include "lists/ui/lists_feature.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

// Calls the handlers behind a row's menu and keys and compares three things: the requests the fake
// service logged, the boxes that came up, and the rows, selection and status left in the main
// list. Rows are either put straight into the list or loaded through the real folder source when
// the reload matters. Boxes are recorded in one growing list for a whole test, so prompts count as
// well as results and the indexes below depend on the order of calls. Most handlers answer later,
// which is why the tests wait for a box or a request before they look.
const char* kLike = "/x/web-interface/archive/like";
const char* kCoin = "/x/web-interface/coin/add";
const char* kTriple = "/x/web-interface/archive/like/triple";
const char* kDeal = "/x/v3/fav/resource/deal";
const char* kFolderVideos = "/x/v3/fav/resource/list";
const char* kFoldersOfVideo = "/x/v3/fav/folder/created/by-video";
const char* kView = "/x/web-interface/view";
const char* kCard = "/x/web-interface/card";

// The number shows up in every field, so a request can be traced to its row: n = 1 gives 视频1, a
// bvid ending in 1 and aid 101. Keep n to one digit, so that the bvid keeps its length.
Json video_row(int n) {
  return {{"title", "视频" + std::to_string(n)}, {"bvid", "BV1xx411c7m" + std::to_string(n)}, {"aid", 100 + n}};
}

// Success and ServiceError are well-formed replies, NotJson is a body that cannot be parsed, and
// Refused never gets a reply because the connection fails.
enum class Outcome { Success, ServiceError, Refused, NotJson };

}  // namespace

// Adds to the window a way to make an action succeed or fail in each of the Outcome ways.
struct RowActions : SocialWindow {
  // Points every service host at a port where nothing listens.
  void refuse_connections() {
    // Works on a copy, so the fake's own configuration stays intact and a client made from it
    // still connects.
    auto config = std::make_shared<service::NetworkConfig>(*fake.config());
    const std::string dead = "127.0.0.1:" + std::to_string(unused_loopback_port());
    for (auto& [host, target] : config->pins) target = dead;
    // Replaces the client for the whole window. A test that goes on afterwards has to put the
    // former client back itself.
    shell().client = std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), config);
  }
  // Sets up the reply for one POST path. Refused ignores the path and the data: it cuts off every
  // host, not just this action.
  void serve(const char* path, Outcome outcome, Json success_data = Json::object()) {
    switch (outcome) {
      case Outcome::Success: fake.post(path, Reply::envelope(0, success_data)); break;
      case Outcome::ServiceError: fake.post(path, Reply::envelope(-101, nullptr, "账号未登录")); break;
      case Outcome::NotJson: fake.post(path, Reply::text("<html>busy</html>")); break;
      case Outcome::Refused: refuse_connections(); break;
    }
  }
};

// Crosses four actions with four outcomes, sixteen runs in one window, so each run must undo what
// the one before left behind.
TEST_F(RowActions, EachOperationAndReplyGivesItsBox) {
  struct Op {
    const char* name;
    const char* path;
    std::function<void(app::SocialFeature&)> run;
    std::string success_title, success_text, failure_prefix;
    Json data;
  };
  const std::vector<Op> ops = {
      {"like", kLike, [](app::SocialFeature& s) { s.on_like_video(0); }, "成功", "点赞成功！", "点赞失败: ", {}},
      {"unlike", kLike, [](app::SocialFeature& s) { s.on_unlike_video(0); }, "成功", "已取消点赞", "取消点赞失败: ", {}},
      {"coin", kCoin, [](app::SocialFeature& s) { s.on_coin_video(0); }, "成功", "投币成功！已投1个币", "投币失败: ", {}},
      {"triple", kTriple, [](app::SocialFeature& s) { s.on_triple_support_video(0); }, "三连成功",
       "一键三连成功！\n\n已完成：点赞 + 投币×2 + 收藏", "一键三连失败: ",
       {{"like", true}, {"coin", true}, {"fav", true}, {"multiply", 2}}},
  };
  const std::vector<std::pair<Outcome, const char*>> outcomes = {{Outcome::Success, "success"},
                                                                 {Outcome::ServiceError, "service error"},
                                                                 {Outcome::Refused, "refused"},
                                                                 {Outcome::NotJson, "not json"}};
  // Picks the first entry of the coin prompt, one coin, in every coin run.
  answers->choice_answer = 0;
  ASSERT_TRUE(open(false));
  // Kept because the refused runs swap the client.
  auto good_client = shell().client;
  for (const auto& op : ops) {
    for (const auto& [outcome, oname] : outcomes) {
      SCOPED_TRACE(std::string(op.name) + " / " + oname);
      // Must come before serve, which may swap the client again for this run.
      shell().client = good_client;
      fake.clear_log();
      show_rows("home", {video_row(1)});
      serve(op.path, outcome, op.data);
      // The coin action first opens its count prompt, which is recorded as a box too. Counting it
      // here skips it: with no boxes so far, before is 1, the wait is for 2, and only the result
      // is compared.
      const size_t before = dialogs->boxes.size() + (std::string(op.name) == "coin" ? 1 : 0);
      op.run(social());
      ASSERT_TRUE(wait_boxes(before + 1));
      // Leaves time for a second box to turn up, which the size check would then catch.
      pump(50);
      auto got = boxes_since(before);
      ASSERT_EQ(got.size(), 1u);
      if (outcome == Outcome::Success) {
        EXPECT_EQ(got[0], op.success_title + ": " + op.success_text);
      } else {
        // Triple failures that are no service error are reported as such.
        std::string prefix = op.failure_prefix;
        if (std::string(op.name) == "triple" && outcome != Outcome::ServiceError) prefix = "一键三连出现异常: ";
        EXPECT_EQ(got[0].rfind("错误: " + prefix, 0), 0u) << got[0];
        // The box must be longer than its prefix, so an error whose text got lost is noticed.
        EXPECT_GT(got[0].size(), std::string("错误: " + prefix).size()) << "the error's text is missing";
        if (outcome == Outcome::ServiceError) {
          EXPECT_NE(got[0].find("账号未登录"), std::string::npos);
        }
      }
      // A refused connection never reaches the fake, so there is nothing to count. In the other
      // runs exactly one request shows that a failure is not sent again.
      if (outcome != Outcome::Refused) {
        EXPECT_EQ(fake.count(op.path), 1u);
      }
    }
  }
}

TEST_F(RowActions, CoinAsksTheCountAndCancelSendsNothing) {
  fake.post(kCoin, Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_rows("home", {video_row(1)});
  // No answer stands for a cancelled prompt.
  answers->choice_answer = std::nullopt;
  social().on_coin_video(0);
  // Nothing is expected to happen, so there is no event to wait for. The pause gives a wrong
  // request time to arrive.
  pump(200);
  EXPECT_EQ(fake.count(kCoin), 0u);
  ASSERT_EQ(answers->choice_lists.size(), 1u);
  EXPECT_EQ(answers->choice_lists[0], "0|投1个币|投2个币");
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"投币: 选择投币数量"}));

  // The answer is an index and not a number of coins: index 1 is the second entry and must be sent
  // as multiply 2.
  answers->choice_answer = 1;
  social().on_coin_video(0);
  // Two prompts and one success box. The first prompt is the cancelled one, hence the offset of 2
  // further down.
  ASSERT_TRUE(wait_boxes(3));
  auto req = fake.requests_to(kCoin);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].param("multiply"), "2");
  EXPECT_EQ(req[0].param("select_like"), "0");
  EXPECT_EQ(req[0].param("bvid"), "BV1xx411c7m1");
  EXPECT_EQ(boxes_since(2), (std::vector<std::string>{"成功: 投币成功！已投2个币"}));
}

TEST_F(RowActions, TripleThatDidNothingNewSaysSo) {
  // A success in which no part reports anything done must not be announced with the usual list of
  // completed steps.
  fake.post(kTriple, Reply::envelope(0, {{"like", false}, {"coin", false}, {"fav", false}, {"multiply", 0}}));
  ASSERT_TRUE(open(false));
  show_rows("home", {video_row(1)});
  social().on_triple_support_video(0);
  ASSERT_TRUE(wait_boxes(1));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"三连成功: 一键三连完成，但部分操作可能已执行过"}));
  // The aid comes from the row: 100 + 1.
  EXPECT_EQ(fake.requests_to(kTriple)[0].param("aid"), "101");
}

TEST_F(RowActions, DynamicActionsNeedTheIdAndRepostSendsTheDefaultText) {
  log_in();
  fake.on("POST", "api.vc.bilibili.com", "/dynamic_repost/v1/dynamic_repost/repost", Reply::envelope(0, Json::object()));
  fake.on("POST", "api.vc.bilibili.com", "/dynamic_like/v1/dynamic_like/thumb", Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_rows("dynamics", {{{"type", "dynamic"}, {"title", "无编号"}},
                         {{"type", "dynamic"}, {"dynamic_id", "930000000000000001"}, {"title", "有编号"}}});
  // Row 0 has no dynamic_id, so both actions must stop with an error box, without asking for a
  // comment first.
  social().on_like_dynamic(0);
  social().on_repost_dynamic(0);
  pump(100);
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"错误: 无法获取动态ID", "错误: 无法获取动态ID"}));

  // Cancel sends nothing.
  dialogs->text_answer = std::nullopt;
  social().on_repost_dynamic(1);
  pump(150);
  EXPECT_EQ(fake.count("/dynamic_repost/v1/dynamic_repost/repost"), 0u);
  // Confirmed but left empty, unlike the cancel above: the repost goes out, with 转发动态 as its text.
  dialogs->text_answer = wxString();
  social().on_repost_dynamic(1);
  // Two errors, the cancelled prompt, the confirmed prompt and the success make five boxes.
  ASSERT_TRUE(wait_boxes(5));
  auto req = fake.requests_to("/dynamic_repost/v1/dynamic_repost/repost");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].param("content"), "转发动态");
  EXPECT_EQ(req[0].param("dynamic_id"), "930000000000000001");
  EXPECT_EQ(boxes_since(2), (std::vector<std::string>{"转发动态: 输入转发评论（可留空）:", "转发动态: 输入转发评论（可留空）:",
                                                      "成功: 转发动态成功！"}));

  social().on_unlike_dynamic(1);
  ASSERT_TRUE(wait_boxes(6));
  auto thumb = fake.requests_to("/dynamic_like/v1/dynamic_like/thumb");
  ASSERT_EQ(thumb.size(), 1u);
  // Unliking uses the same address as liking and differs in the value of up.
  EXPECT_EQ(thumb[0].param("up"), "2");
  EXPECT_EQ(boxes_since(5), (std::vector<std::string>{"成功: 已取消动态点赞"}));
}

// ---- removing from a folder ---------------------------------------------------------

struct Unfavourite : RowActions {
  // Its fid is also the first of the two folders that the fake names as holding the video.
  Json folder = {{"type", "favorite_folder"}, {"fid", 44233921}, {"title", "默认收藏夹"}};
  // Shows a folder's videos through the real folder source.
  void show_folder(int videos) {
    Json medias = Json::array();
    // Row i gets id 100 + i and a bvid that ends in i. The lookup below relies on this, so use at
    // most nine videos.
    for (int i = 1; i <= videos; ++i)
      medias.push_back({{"id", 100 + i}, {"bvid", "BV1xx411c7m" + std::to_string(i)}, {"title", "视频" + std::to_string(i)},
                        {"upper", {{"name", "UP"}}}, {"duration", 60}, {"fav_time", 1700000000}});
    fake.get(kFolderVideos, Reply::envelope(0, {{"medias", medias}, {"info", {{"media_count", videos}}},
                                                {"has_more", false}}));
    // The removal looks up the aid of a bvid.
    fake.on("GET", "api.bilibili.com", kView, [](const LoggedRequest& r) {
      // Rebuilds the aid from the last digit of the bvid: one ending in 3 gives 103, the id that
      // the folder listing gave the same video.
      std::string bvid = r.param("bvid");
      return Reply::envelope(0, {{"aid", 100 + (bvid.back() - '0')}, {"bvid", bvid}});
    });
    // The folders that hold the video: the one shown and another.
    fake.get(kFoldersOfVideo, Reply::envelope(0, {{"list", {{{"id", 44233921}, {"title", "默认收藏夹"}},
                                                             {{"id", 936347621}, {"title", "另一个"}}}}}));
    // Goes through the lists feature instead of filling the rows by hand, so that the window knows
    // which folder to reload after a removal.
    frame->lists()._show_favorite_videos_in_main_list_by_data(folder);
    ASSERT_TRUE(wait_rows(static_cast<size_t>(videos)));
    ASSERT_EQ(shell().mode, "favorite_videos");
    // Drops the first load from the log. A later count of 1 for the folder's videos therefore
    // means the reload alone.
    fake.clear_log();
  }
};

// Checks the order of a removal: the row goes, the selection and status follow, the box opens, and
// only then the folder is loaded again.
TEST_F(Unfavourite, TheLastRowSelectsTheNewLastRowThenTheFolderReloads) {
  fake.post(kDeal, Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_folder(3);
  // The reload answers with the two videos left.
  size_t boxes = dialogs->boxes.size();
  // What the list shows when the box comes.
  answers->read_status = [this] {
    // Joins status, row count and selection into one string that is read when a box opens. Reading
    // them after the test's wait could already show the reloaded list.
    return status() + "|" + std::to_string(shell().results.size()) + "|" +
           std::to_string(shell().list->selected_index());
  };
  // Row 2 is the last of three, so the old index no longer exists once the row is gone.
  social().on_unfavorite_video(2);
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() > boxes; }));
  ASSERT_EQ(answers->status_at_box.size(), 1u);
  // Three rows less one leave 2, and the selection moves from index 2 to the new last index 1.
  EXPECT_EQ(answers->status_at_box[0], "收藏夹: 默认收藏夹 - 2 个视频|2|1");
  EXPECT_EQ(boxes_since(boxes), (std::vector<std::string>{"成功: 已取消收藏"}));
  // The box came first, then the reload of the folder's first page.
  ASSERT_TRUE(pump_until([&] { return fake.count(kFolderVideos) == 1 && !shell().loading; }));
  auto deal = fake.requests_to(kDeal);
  ASSERT_EQ(deal.size(), 1u);
  // No folder is named: the video leaves every folder that holds it.
  EXPECT_EQ(fake.requests_to(kFoldersOfVideo).at(0).param("aid"), "103");
  // Both folder ids go out in a single request, joined by a comma.
  EXPECT_EQ(deal[0].param("del_media_ids"), "44233921,936347621");
  EXPECT_EQ(deal[0].param("rid"), "103");
  EXPECT_EQ(fake.requests_to(kFolderVideos)[0].param("media_id"), "44233921");
}

TEST_F(Unfavourite, TheOnlyRowLeavesNothingSelected) {
  fake.post(kDeal, Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_folder(1);
  // Has to follow show_folder, which sets its own reply for this path. The reload then finds the
  // folder empty, as it would be after the removal.
  fake.get(kFolderVideos, Reply::envelope(0, {{"medias", Json::array()}, {"info", {{"media_count", 0}}}}));
  size_t boxes = dialogs->boxes.size();
  answers->read_status = [this] { return status(); };
  social().on_unfavorite_video(0);
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() > boxes; }));
  EXPECT_TRUE(shell().results.empty());
  // With no row left to move to, the selection must be -1 and not stay at 0.
  EXPECT_EQ(shell().list->selected_index(), -1);
  ASSERT_EQ(answers->status_at_box.size(), 1u);
  EXPECT_EQ(answers->status_at_box[0], "收藏夹: 默认收藏夹 - 0 个视频");
}

TEST_F(Unfavourite, DeleteAsksFirstAndTheVideoLeavesEveryFolder) {
  fake.post(kDeal, Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_folder(2);
  put_cursor(0);
  // Declines the confirmation, so the first Delete must send nothing. Calling the handler
  // directly, as other tests do, brings up no such question.
  answers->answer_yes = false;
  key(GDK_KEY_Delete);
  pump(150);
  EXPECT_EQ(fake.count(kDeal), 0u);
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"确认取消收藏: 确定要取消收藏视频「视频1」吗？"}));
  answers->answer_yes = true;
  // Puts the cursor back on the row, so that the second Delete acts on the same video.
  put_cursor(0);
  key(GDK_KEY_Delete);
  // The declined question, the accepted one and the success box.
  ASSERT_TRUE(wait_boxes(3));
  ASSERT_TRUE(pump_until([&] { return fake.count(kFolderVideos) == 1; }));
  EXPECT_EQ(fake.requests_to(kDeal)[0].param("del_media_ids"), "44233921,936347621");
}

TEST_F(Unfavourite, AVideoInNoFolderSaysSoAndKeepsItsRow) {
  fake.post(kDeal, Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_folder(2);
  // Overrides the two folders that show_folder set up, so the lookup finds none holding the video.
  fake.get(kFoldersOfVideo, Reply::envelope(0, {{"list", Json::array()}}));
  answers->answer_yes = true;
  put_cursor(1);
  key(GDK_KEY_Delete);
  ASSERT_TRUE(wait_boxes(2));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"确认取消收藏: 确定要取消收藏视频「视频2」吗？",
                                                     "错误: 取消收藏失败: 该视频不在任何收藏夹中"}));
  // With no folder to remove it from, the action must stop before the removal request.
  EXPECT_EQ(fake.count(kDeal), 0u);
  EXPECT_EQ(shell().results.size(), 2u);
  // The failure still reloads the folder shown.
  EXPECT_TRUE(pump_until([&] { return fake.count(kFolderVideos) == 1; }));
}

TEST_F(Unfavourite, AListReloadedMeanwhileKeepsItsRows) {
  // The delay holds the removal open long enough for the list to be replaced while it runs.
  fake.post(kDeal, Reply::envelope(0, Json::object()).after(std::chrono::milliseconds(400)));
  ASSERT_TRUE(open(false));
  show_folder(2);
  size_t boxes = dialogs->boxes.size();
  social().on_unfavorite_video(0);
  // Another load of the same folder while the removal runs.
  show_rows("favorite_videos", {video_row(1), video_row(2)});
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() > boxes; }));
  // The removal was started for row 0 of the old rows. Taking index 0 out of the new ones would
  // leave one row, so two shows that the late answer left them alone.
  EXPECT_EQ(shell().results.size(), 2u);
  // The reload still runs.
  EXPECT_TRUE(pump_until([&] { return fake.count(kFolderVideos) == 1; }));
}

TEST_F(Unfavourite, AFailureSaysSoAndReloadsTheFolder) {
  // The lookups succeed and only the removal itself is turned down.
  fake.post(kDeal, Reply::envelope(11010, nullptr, "内容不存在"));
  ASSERT_TRUE(open(false));
  show_folder(2);
  size_t boxes = dialogs->boxes.size();
  answers->read_status = [this] { return status(); };
  social().on_unfavorite_video(1);
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.size() > boxes; }));
  auto got = boxes_since(boxes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("错误: 取消收藏失败: ", 0), 0u);
  EXPECT_NE(got[0].find("内容不存在"), std::string::npos);
  ASSERT_EQ(answers->status_at_box.size(), 1u);
  // The status carries the same message as the box, without the box's title in front.
  EXPECT_EQ(answers->status_at_box[0], got[0].substr(std::string("错误: ").size()));
  // A failed removal must not take the row out.
  EXPECT_EQ(shell().results.size(), 2u);
  EXPECT_TRUE(pump_until([&] { return fake.count(kFolderVideos) == 1; }));
}

// ---- author lookups ---------------------------------------------------------------------

TEST_F(RowActions, AuthorCardLookupsAskOnlyWhatTheRowLacks) {
  fake.get(kCard, Reply::sample("api.bilibili.com/x/web-interface/card.json"));
  fake.get(kView, Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  ASSERT_TRUE(open(false));
  // Takes the place of the profile dialog, so no window opens and the record in last_profile can
  // be examined instead.
  social().open_profile = [](const Json&, bool) {};
  struct Case {
    const char* name;
    Json row;
    // How many video lookups the row should cost: 0 if it carries the author's id, 1 if it has
    // only a bvid to start from.
    size_t views;
    std::string card_mid;
  };
  // The author's id sits in a different place in each row: inside owner for the home feed, beside
  // a plain name for the ranking, and under uid for a live room. The row opened by id has just a
  // name, so its id must come from the video lookup.
  const std::vector<Case> cases = {
      {"home-feed row", {{"bvid", "BV1xx411c7mD"}, {"owner", {{"mid", 7}, {"name", "UP"}}}}, 0, "7"},
      {"ranking row", {{"bvid", "BV1xx411c7mD"}, {"owner", "UP名"}, {"mid", 8}}, 0, "8"},
      {"row opened by id", {{"bvid", "BV117411r7R1"}, {"owner", "陈楒潼桶桶桶"}}, 1, "66606350"},
      {"live room", {{"item_type", "live_room"}, {"uid", 9}}, 0, "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_log();
    // Cleared for each case, or the wait below would be met at once by the profile of the case
    // before.
    social().last_profile = nullptr;
    show_rows("home", {c.row});
    social().on_show_author_info(0);
    ASSERT_TRUE(pump_until([&] { return !social().last_profile.is_null(); }));
    EXPECT_EQ(fake.count(kView), c.views);
    auto cards = fake.requests_to(kCard);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].param("mid"), c.card_mid);
    EXPECT_EQ(social().last_profile["uname"], "碧诗");
    // All four cases get the same sample card, yet the mid must be the one asked for, such as 7
    // for the first row. It therefore cannot simply be taken from the reply.
    EXPECT_EQ(social().last_profile["mid"], std::stoll(c.card_mid));
    EXPECT_TRUE(social().last_profile.contains("pendant"));
    EXPECT_EQ(status(), "就绪");
  }
  fake.clear_log();
  // Neither an author id nor a bvid: both actions must report the error without a single request.
  show_rows("dynamics", {{{"type", "dynamic"}, {"title", "动态"}}});
  social().on_show_author_info(0);
  social().on_view_author(0);
  pump(100);
  EXPECT_EQ(fake.requests().size(), 0u);
  // Takes just the last two boxes, whatever the cases above have recorded.
  auto got = boxes_since(dialogs->boxes.size() - 2);
  EXPECT_EQ(got, (std::vector<std::string>{"错误: 无法获取作者信息", "错误: 无法获取作者信息"}));

  // The plain profile from the followings list lacks the card's extras.
  show_rows("followings", {{{"type", "user"}, {"mid", 2}, {"title", "碧诗"}}});
  social().last_profile = nullptr;
  social().do_view_info(0);
  ASSERT_TRUE(pump_until([&] { return !social().last_profile.is_null(); }));
  EXPECT_FALSE(social().last_profile.contains("pendant"));
}

TEST_F(RowActions, AuthorSpaceOfAHomeRowCostsOneLookupAndBackShowsTheList) {
  fake.get(kView, Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  ASSERT_TRUE(open(false));
  // The middle row has neither owner nor aid, so its bvid is all there is to find the author by.
  show_rows("home", {video_row(1), {{"title", "第二个"}, {"bvid", "BV117411r7R1"}}, video_row(3)});
  // Selects the row as a user would, so that there is a position to come back to.
  shell().list->select(1);
  social().on_view_author(1);
  ASSERT_TRUE(pump_until([&] { return shell().mode == "user_space"; }));
  EXPECT_EQ(fake.count(kView), 1u);
  EXPECT_EQ(shell().mode_data["mid"], 66606350);
  EXPECT_EQ(shell().mode_data["uname"], "陈楒潼桶桶桶");
  EXPECT_EQ(shell().results.size(), 3u);  // the three choice rows
  put_cursor(0);
  // Going back must restore the three home rows and the selection on row 1, although the cursor
  // was moved to row 0 in the user's space.
  key(GDK_KEY_BackSpace);
  EXPECT_EQ(shell().mode, "home");
  ASSERT_EQ(shell().results.size(), 3u);
  EXPECT_EQ(shell().results[1]["title"], "第二个");
  EXPECT_EQ(shell().list->selected_index(), 1);
}

// Every way into a user's space leaves the status that says what to pick,
// also once the work queued behind the opening has run.
TEST_F(RowActions, AnOpenedUserSpaceKeepsItsStatus) {
  fake.get(kView, Reply::sample("api.bilibili.com/x/web-interface/view.json"));
  ASSERT_TRUE(open(false));
  struct Case {
    const char* name;
    const char* mode;
    Json row;
    // The way in for this case: a key press or a direct call, both ending in the same mode.
    std::function<void()> go;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"Enter on a user row", "search", {{"type", "user"}, {"mid", 42}, {"title", "某UP"}},
       [this] {
         put_cursor(0);
         key(GDK_KEY_Return);
       },
       "某UP - 选择要查看的内容"},
      {"the author of a row with a user id", "followings", {{"type", "user"}, {"mid", 43}, {"title", "另一UP"}},
       [this] { social().on_view_author(0); }, "另一UP - 选择要查看的内容"},
      {"the author looked up for a video row", "home", {{"title", "第二个"}, {"bvid", "BV117411r7R1"}},
       [this] { social().on_view_author(0); }, "陈楒潼桶桶桶 - 选择要查看的内容"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also takes the mode out of user_space, where the previous case ended. Otherwise the wait
    // below would pass before anything had opened.
    show_rows(c.mode, {c.row});
    // Overwrites the status of the previous case, so a text left over from it cannot pass the
    // check.
    shell().set_status(u8("就绪"));
    c.go();
    ASSERT_TRUE(pump_until([&] { return shell().mode == "user_space"; }, 5000));
    bool flushed = false;
    // Queued behind whatever the opening has queued. Once it has run, that work has run too, and a
    // status it overwrote would show.
    shell().safe_call_after([&] { flushed = true; });
    ASSERT_TRUE(pump_until([&] { return flushed; }));
    EXPECT_EQ(status(), c.status);
  }
}
