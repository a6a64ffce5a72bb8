// Known answers of both signers and the encoding rules that tell them apart.
#include <gtest/gtest.h>

#include "service/app_signer.h"
#include "service/bili_api.h"
#include "service/internal/client_core.h"
#include "service/hash.h"
#include "service/wbi_signer.h"
#include "support/fake_service.h"

using namespace vorlent::service;

TEST(WbiSigner, MixinKeyOfTheKnownExample) {
  EXPECT_EQ(WbiSigner::_gen_mixin_key("7cd084941338484aae1ad9425b84077c"
                                      "4932caff0ff746eab6f01bf08b70ac45"),
            "ea1db124af3c7062474693fa704f4ff8");
}

TEST(WbiSigner, MixinKeyNeedsSixtyFourCharacters) {
  EXPECT_THROW(WbiSigner::_gen_mixin_key(std::string(63, 'a')), std::runtime_error);
}

TEST(WbiSigner, TablePermutesAllPositions) {
  std::array<bool, 64> seen{};
  for (int p : WbiSigner::mixinKeyEncTab) seen[static_cast<size_t>(p)] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(WbiSigner, KeyNameIsTheFileNameBeforeTheFirstDot) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://i0.hdslb.com/bfs/wbi/7cd084941338484aae1ad9425b84077c.png",
       "7cd084941338484aae1ad9425b84077c"},
      {"https://x/y/abc.x.png", "abc"},
      {"noslash", "noslash"},
      {"https://x/y/plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(WbiSigner::_extract_name(c.url), c.name) << c.url;
}

TEST(WbiSigner, CleanValueDropsTheFiveCharacters) {
  EXPECT_EQ(WbiSigner::_clean_val("a(b)!c*'d"), "abcd");
}

TEST(AppSigner, KnownAnswerWithTheAndroidPair) {
  AppSigner s("android");
  Params in{{"id", 114514}, {"str", "1919810"}, {"test", "いいよ，こいよ"}};
  Params out = s.sign(in);
  EXPECT_EQ(out["sign"], "01479cf20504d865519ac50f33ba3a7d");
  EXPECT_EQ(out["appkey"], "1d8b6e7d45233436");
  EXPECT_EQ(out["id"], 114514);
  EXPECT_FALSE(in.count("sign")) << "the caller's map stays unchanged";
  EXPECT_FALSE(in.count("appkey"));
}

TEST(AppSigner, EmptyMapOfEachPlatform) {
  struct Case {
    const char* platform;
    const char* sign;
  } cases[] = {
      {"android", "17004c193f688f0b5665c1068e733aff"},
      {"android_hd", "6a416c332d297822b9acd80486f5ad75"},
      {"tv", "20c3429339b4604193db3f2c6d045ec7"},
      {"no-such-platform", "17004c193f688f0b5665c1068e733aff"},
  };
  for (const auto& c : cases) {
    Params out = AppSigner(c.platform).sign({});
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(out["sign"], c.sign) << c.platform;
  }
}

// The encoded text each way signs, checked through the MD5 it yields.
TEST(Signers, EncodingRulesOfBothWays) {
  struct Case {
    std::string value;
    std::string app_encoded;   // AppSigner: space %20
    std::string form_encoded;  // _app_sign and WBI: space +
  } cases[] = {
      {"a b", "a%20b", "a+b"},
      {"x/y", "x%2Fy", "x%2Fy"},
      {"a~b", "a~b", "a~b"},
      {"中", "%E4%B8%AD", "%E4%B8%AD"},
      {"50%", "50%25", "50%25"},
      {"A-Z_.", "A-Z_.", "A-Z_."},
  };
  AppSigner s("android_hd");
  vorlent::testing::FakeRuntime rt;
  BiliClient client(std::nullopt, 4, 0.5, rt.runtime(), NetworkConfig::defaults());
  for (const auto& c : cases) {
    Params out = s.sign({{"v", c.value}});
    EXPECT_EQ(out["sign"], md5_hex("appkey=" + s.appkey + "&v=" + c.app_encoded + s.appsec))
        << c.value;
    Params form{{"v", c.value}};
    core_of(client)._app_sign(form);
    EXPECT_EQ(form["sign"], md5_hex("appkey=" + core_of(client).APP_KEY + "&v=" + c.form_encoded +
                                    core_of(client).APP_SEC))
        << c.value;
    EXPECT_EQ(form["v"], c.value) << "values stay unencoded in the map";
  }
}

TEST(Signers, UpperCaseNamesSortFirst) {
  AppSigner s("android");
  Params out = s.sign({{"b", "1"}, {"Z", "2"}});
  EXPECT_EQ(out["sign"], md5_hex("Z=2&appkey=" + s.appkey + "&b=1" + s.appsec));
}

TEST(Signers, AppSignChangesTheCallersForm) {
  vorlent::testing::FakeRuntime rt;
  BiliClient client(std::nullopt, 4, 0.5, rt.runtime(), NetworkConfig::defaults());
  Params form{{"tel", "x"}};
  Params& same = core_of(client)._app_sign(form);
  EXPECT_EQ(&same, &form);
  EXPECT_EQ(form["appkey"], "dfca71928277209b");
  EXPECT_TRUE(form.count("sign"));
}

TEST(Signers, AppKeysComeFromTheOverrideFile) {
  auto cfg = NetworkConfig::from_json_text(
      R"({"app_keys": {"android": {"key": "k1", "secret": "s1"}}})");
  AppSigner s("android", *cfg);
  EXPECT_EQ(s.appkey, "k1");
  EXPECT_EQ(s.sign({})["sign"], md5_hex("appkey=k1s1"));
  EXPECT_EQ(AppSigner("tv", *cfg).appkey, "4409e2ce8ffd12b8");
}

TEST(Backoff, PauseLengths) {
  struct Case {
    double base;
    int attempt;
    double r;
    double want;
  } cases[] = {
      {0.5, 0, 0.0, 0.5}, {0.5, 1, 0.0, 1.0}, {0.5, 2, 0.0, 2.0}, {0.5, 3, 0.0, 4.0},
      {0.5, 3, 0.99, 4.198}, {0.5, 4, 0.0, 5.0}, {3.0, 1, 0.5, 5.0}, {0.4, 0, 0.5, 0.5},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(backoff_seconds(c.base, c.attempt, c.r), c.want, 1e-9)
        << c.base << " " << c.attempt << " " << c.r;
}
