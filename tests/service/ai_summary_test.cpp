// The AI summary: the status record of every service answer and the records
// built from its payload.
#include <gtest/gtest.h>

#include "support/client_fixture.h"
#include "service/ai_conclusion_models.h"

using namespace vorlent::service;
using vorlent::testing::api_error_of;
using vorlent::testing::EndpointFixture;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

namespace {
const std::string kConclusionPath = "/x/web-interface/view/conclusion/get";
}

TEST(GetAiConclusion, ReadySummaryFromTheRealReply) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kConclusionPath, Reply::sample("api.bilibili.com/x/web-interface/view/conclusion/get.json"));
  Json r = f.client->get_ai_conclusion("BV1L94y1H7CV", 1335073288, 14082);
  EXPECT_EQ(r["status"], true);
  EXPECT_EQ(r["stid"], "5117037934391059183");
  EXPECT_EQ(r["like_num"], 6);
  EXPECT_EQ(r["dislike_num"], 2);
  EXPECT_EQ(r["model_result"]["result_type"], 2);
  EXPECT_EQ(r["data"]["model_result"], r["model_result"]);
  auto req = f.fake.requests_to(kConclusionPath).at(0);
  EXPECT_EQ(req.param("bvid"), "BV1L94y1H7CV");
  EXPECT_EQ(req.param("cid"), "1335073288");
  EXPECT_EQ(req.param("up_mid"), "14082");
  EXPECT_TRUE(req.has_param("w_rid"));
  EXPECT_TRUE(req.has_param("wts"));
  EXPECT_EQ(req.header("Referer"), "https://www.bilibili.com/video/BV1L94y1H7CV");
  EXPECT_NE(req.header("User-Agent").find("Chrome/120.0.0.0"), std::string::npos);

  AiConclusionData data(r["data"]);
  EXPECT_EQ(data.code, 0);
  EXPECT_EQ(data.stid, "5117037934391059183");
  ASSERT_TRUE(data.model_result.has_value());
  EXPECT_TRUE(data.has_content());
  EXPECT_FALSE(data.get_summary().empty());
  auto outline = data.get_outline();
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[1].timestamp, 241);
  EXPECT_EQ(outline[1].get_time_str(), "04:01");
  ASSERT_EQ(outline[0].part_outline.size(), 3u);
  EXPECT_EQ(outline[0].part_outline[2].get_time_str(), "02:47");
  EXPECT_EQ(outline[0].part_outline[0].content, "网友评论有错别字，勉强能看懂，但难受。");
}

TEST(GetAiConclusion, StatusShapes) {
  struct Case {
    const char* name;
    Reply reply;
    Json expected;
  };
  std::vector<Case> cases = {
      {"being generated", Reply::envelope(0, {{"code", 1}}),
       {{"status", false}, {"handling", true}, {"msg", "AI处理中，请稍后再试"}}},
      {"envelope refusal", Reply::envelope(-400, nullptr, "请求错误"),
       {{"status", false}, {"handling", false}, {"msg", "请求错误"}}},
      {"no message", Reply::json({{"code", -403}}),
       {{"status", false}, {"handling", false}, {"msg", "当前视频暂不支持AI视频总结"}}},
      {"no summary for this video", Reply::envelope(0, {{"code", -1}}, "0"),
       {{"status", false}, {"handling", false}, {"msg", "当前视频暂不支持AI视频总结"}}},
      {"null payload", Reply::json({{"code", 0}, {"data", nullptr}}),
       {{"status", false}, {"handling", false}, {"msg", "当前视频暂不支持AI视频总结"}}},
      {"not JSON", Reply::text("<html>"),
       {{"status", false}, {"handling", false}, {"msg", "当前视频暂不支持AI视频总结"}}},
  };
  for (auto& c : cases) {
    EndpointFixture f;
    f.fake.with_wbi_keys();
    f.fake.get(kConclusionPath, c.reply);
    EXPECT_EQ(f.client->get_ai_conclusion("BV1x", 1, 2), c.expected) << c.name;
  }
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kConclusionPath, Reply::envelope(0, {{"code", 0}}));
  Json bare = f.client->get_ai_conclusion("BV1x", 1, 2);
  EXPECT_EQ(bare["status"], true);
  EXPECT_EQ(bare["model_result"], Json::object());
  EXPECT_EQ(bare["like_num"], 0);
}

TEST(GetAiConclusion, RequestFailuresArePrefixed) {
  EndpointFixture f;
  f.fake.with_wbi_keys();
  f.fake.get(kConclusionPath, Reply::status_only(404));
  EXPECT_EQ(api_error_of([&] { f.client->get_ai_conclusion("BV1x", 1, 2); }),
            "获取AI视频总结失败: HTTP 404");
  // A signing failure is not wrapped.
  EndpointFixture g;
  g.fake.get("/x/web-interface/nav", Reply::status_only(403));
  std::string error = api_error_of([&] { g.client->get_ai_conclusion("BV1x", 1, 2); });
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("获取AI视频总结失败"), std::string::npos);
  EXPECT_EQ(g.fake.count(kConclusionPath), 0u);
}

TEST(AiConclusionModels, DefaultsAndContent) {
  AiConclusionData empty(Json::object());
  EXPECT_EQ(empty.code, -1);
  EXPECT_EQ(empty.stid, "");
  EXPECT_FALSE(empty.model_result.has_value());
  EXPECT_EQ(empty.get_summary(), "");
  EXPECT_TRUE(empty.get_outline().empty());
  EXPECT_FALSE(empty.has_content());

  AiConclusionData empty_result(Json{{"code", 0}, {"model_result", Json::object()}});
  EXPECT_FALSE(empty_result.model_result.has_value());
  EXPECT_FALSE(empty_result.has_content());

  AiConclusionData outline_only(Json{
      {"model_result", {{"summary", ""}, {"outline", {{{"title", "开头"}, {"timestamp", 125}}}}}}});
  ASSERT_TRUE(outline_only.model_result.has_value());
  EXPECT_FALSE(outline_only.model_result->has_summary());
  EXPECT_TRUE(outline_only.model_result->has_outline());
  EXPECT_TRUE(outline_only.has_content());
  EXPECT_EQ(outline_only.get_outline()[0].get_time_str(), "02:05");

  AiConclusionData summary_only(Json{{"model_result", {{"summary", "概要"}, {"outline", nullptr}}}});
  EXPECT_TRUE(summary_only.has_content());
  EXPECT_FALSE(summary_only.model_result->has_outline());

  // Junk of the wrong kinds reads as the defaults.
  AiConclusionOutline odd(Json{{"title", 5}, {"timestamp", "abc"}, {"part_outline", "x"}});
  EXPECT_EQ(odd.title, "5");
  EXPECT_EQ(odd.timestamp, 0);
  EXPECT_TRUE(odd.part_outline.empty());
  AiConclusionPartOutline point(Json::object());
  EXPECT_EQ(point.get_time_str(), "00:00");
  EXPECT_EQ(AiConclusionPartOutline(Json{{"timestamp", 4505}}).get_time_str(), "75:05");
}
