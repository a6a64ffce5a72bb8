// The people endpoints against the fake service: the login check, cards,
// relations, uploads and posts, the VIP claims and the follow action.
#include <gtest/gtest.h>

#include "service/bili_api.h"
#include "support/fake_service.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

namespace {

struct Fixture {
  FakeService fake;
  FakeRuntime rt;
  std::unique_ptr<BiliClient> client;
  Fixture() {
    client = std::make_unique<BiliClient>(std::nullopt, 4, 0.5, rt.runtime(), fake.config());
  }
};

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const BiliApiError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(GetUserInfo, LoggedInGivesTheNavigationData) {
  Fixture f;
  f.client->set_cookies_from_dict({{"SESSDATA", "sess-value"}});
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  Json info = f.client->get_user_info();
  EXPECT_TRUE(info.at("isLogin").get<bool>());
  EXPECT_EQ(info.at("mid").get<std::int64_t>(), 293793435);
  EXPECT_EQ(info.at("uname").get<std::string>(), "社会易姐QwQ");
  EXPECT_EQ(info.at("level_info").at("current_level"), 6);
  EXPECT_EQ(info.at("level_info").at("current_exp"), 52689);
  // "--" at the top level reads as 0, which the readers take as the top level.
  EXPECT_EQ(info.at("level_info").at("next_exp"), 0);
  EXPECT_TRUE(info.contains("wbi_img"));
  auto reqs = f.fake.requests_to("/x/web-interface/nav");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].cookies.at("SESSDATA"), "sess-value");
}

TEST(GetUserInfo, EveryCallIsAFreshRequest) {
  Fixture f;
  f.fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  f.client->get_user_info();
  f.client->get_user_info();
  EXPECT_EQ(f.fake.count("/x/web-interface/nav"), 2u);
}

TEST(GetUserInfo, FailureTexts) {
  struct Case {
    Reply reply;
    std::string error;
  };
  std::vector<Case> cases = {
      {Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"), "账号未登录"},
      {Reply::envelope(-400, nullptr, "请求错误"), "获取用户信息失败: 请求错误"},
      {Reply::text("<html>busy</html>"), "获取用户信息失败: 未知错误"},
      {Reply::status_only(412), "HTTP 412"},
  };
  for (auto& c : cases) {
    Fixture f;
    f.fake.get("/x/web-interface/nav", c.reply);
    EXPECT_EQ(error_of([&] { f.client->get_user_info(); }), c.error);
  }
}
