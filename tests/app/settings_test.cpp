// The main settings file: its format, the search history and the mode checks.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "settings/player_config_manager.h"
#include "support/temp_home.h"

using vorlent::settings::PlayerConfigManager;
using vorlent::settings::SettingValueError;

namespace {

using vorlent::testing::file_text;
using vorlent::testing::write_text;

// The order of the members matters: home is built first, so the store works out its path inside
// the temporary home, and it is destroyed last.
struct Settings : ::testing::Test {
  vorlent::testing::TempHome home;
  PlayerConfigManager store;
};

}  // namespace

TEST_F(Settings, DefaultsWithoutAFile) {
  EXPECT_EQ(store.config_path(), home.data() / "player_config.json");
  EXPECT_EQ(store.get_player_mode(), "builtin");
  EXPECT_EQ(store.get_audio_playback_mode(), "default");
  EXPECT_EQ(store.get_playback_memory_mode(), "ask");
  EXPECT_EQ(store.get_home_feed_mode(), "web");
  EXPECT_FALSE(store.get_current_account());
  EXPECT_TRUE(store.get_search_history().empty());
  // Reading defaults must not create the file.
  EXPECT_FALSE(std::filesystem::exists(store.config_path()));
}

TEST_F(Settings, ChineseKeywordIsWrittenEscapedAndReadBack) {
  // The outer spaces are trimmed before storing, and the one between the two words is kept.
  ASSERT_TRUE(store.save_search_history("  中文 关键词 "));
  std::string text = file_text(store.config_path());
  EXPECT_NE(text.find("\\u4e2d\\u6587 \\u5173\\u952e\\u8bcd"), std::string::npos) << text;
  // The bytes are taken as unsigned because plain char may be signed. UTF-8 bytes would then be
  // negative and pass the comparison unnoticed.
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
  EXPECT_NE(text.find("\n  \""), std::string::npos) << "indent of 2";
  EXPECT_EQ(store.get_search_history(), std::vector<std::string>{"中文 关键词"});
}

TEST_F(Settings, UnknownMembersAndOrderSurviveAWrite) {
  write_text(store.config_path(),
             R"({"zeta": {"nested": [1, 2]}, "player_mode": "web", "alpha": "kept"})");
  ASSERT_TRUE(store.set_home_feed_mode("app"));
  // Plain nlohmann::json sorts its keys and would hide a change of order.
  auto j = nlohmann::ordered_json::parse(file_text(store.config_path()));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Existing keys stay where they were, and keys new to the file go to the end, with the stamp
  // last.
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "player_mode", "alpha", "home_feed_mode",
                                            "last_updated"}));
  EXPECT_EQ(j["zeta"]["nested"], nlohmann::json::array({1, 2}));
  EXPECT_EQ(store.get_player_mode(), "web");
  // Only the length is checked, since the time of the write differs from run to run.
  EXPECT_EQ(j["last_updated"].get<std::string>().size(), 19u);
}

TEST_F(Settings, SearchHistoryRules) {
  struct Step {
    std::string keyword;
    bool written;
  };
  // Fills the history exactly to its limit of 20, so the next new keyword is the first to push one
  // out.
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(store.save_search_history("k" + std::to_string(i)));
  auto list = store.get_search_history();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "k20");
  EXPECT_EQ(list.back(), "k1");

  ASSERT_TRUE(store.save_search_history("k21"));
  list = store.get_search_history();
  EXPECT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "k21");
  EXPECT_EQ(list.back(), "k2") << "the 21st keyword drops the oldest";

  // A keyword already third moves to the front; the others keep their order.
  ASSERT_TRUE(store.save_search_history(" k18 "));
  // Before this save the list ran k21, k20, k19, k18. The padded keyword is trimmed first and so
  // matches the stored k18, which moves up while the three before it slide down by one.
  list = store.get_search_history();
  EXPECT_EQ((std::vector<std::string>(list.begin(), list.begin() + 4)),
            (std::vector<std::string>{"k18", "k21", "k20", "k19"}));
  EXPECT_EQ(std::count(list.begin(), list.end(), "k18"), 1);

  // The refused calls below must leave the bytes alone, so not even last_updated may be rewritten.
  std::string before = file_text(store.config_path());
  EXPECT_FALSE(store.save_search_history("   "));
  EXPECT_FALSE(store.remove_search_history("absent"));
  // Saving trims the keyword but removal does not, so the leading space prevents a match.
  EXPECT_FALSE(store.remove_search_history(" k18")) << "removal is exact";
  EXPECT_EQ(file_text(store.config_path()), before);

  EXPECT_TRUE(store.remove_search_history("k18"));
  EXPECT_EQ(store.get_search_history().front(), "k21");
  EXPECT_TRUE(store.clear_search_history());
  EXPECT_TRUE(store.get_search_history().empty());
}

TEST_F(Settings, InvalidModeRaisesAndLeavesTheFileBytes) {
  // The stored mode is itself one the setter refuses. Values are checked on the way in, not on the
  // way out, so setting "vlc" fails below even though the file already holds it.
  write_text(store.config_path(), "{\n  \"player_mode\": \"vlc\"\n}");
  std::string before = file_text(store.config_path());
  EXPECT_EQ(store.get_player_mode(), "vlc") << "getters return the stored value unchecked";
  struct Case {
    std::function<bool()> set;
    const char* error;
  };
  std::vector<Case> cases = {
      {[&] { return store.set_player_mode("vlc"); }, "不支持的播放器模式"},
      {[&] { return store.set_audio_playback_mode("shuffle"); }, "不支持的音频播放模式"},
      {[&] { return store.set_playback_memory_mode("maybe"); }, "不支持的播放记忆模式"},
      {[&] { return store.set_home_feed_mode("tv"); }, "不支持的首页模式"},
  };
  for (auto& c : cases) {
    try {
      // The failure after this call is reached only when the setter returns. An exception of
      // another type is not caught here and fails the test through GoogleTest.
      c.set();
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const SettingValueError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(file_text(store.config_path()), before);
  }
}

TEST_F(Settings, CurrentAccountIsTextOrNull) {
  // A numeric id is stored as JSON text, so 12345 becomes "12345" in the file.
  ASSERT_TRUE(store.set_current_account(std::int64_t{12345}));
  auto j = nlohmann::json::parse(file_text(store.config_path()));
  EXPECT_TRUE(j["current_account"].is_string());
  EXPECT_EQ(store.get_current_account(), "12345");
  // No value, empty text and "0" all mean that nobody is logged in, and all three are stored as
  // null.
  for (auto empty : {std::optional<std::string>{}, std::optional<std::string>{""},
                     std::optional<std::string>{"0"}}) {
    ASSERT_TRUE(store.set_current_account(empty));
    EXPECT_TRUE(nlohmann::json::parse(file_text(store.config_path()))["current_account"].is_null());
  }
}

TEST_F(Settings, BrokenFileGivesDefaultsAndIsKeptAside) {
  write_text(store.config_path(), "{\"player_mode\": \"web\", broken");
  // Nothing is salvaged from a broken file: "web" stands before the damage, yet the default is
  // returned.
  EXPECT_EQ(store.get_player_mode(), "builtin");
  ASSERT_TRUE(store.set_player_mode("audio"));
  auto j = nlohmann::json::parse(file_text(store.config_path()));
  EXPECT_EQ(j.size(), 2u) << "only the key set and last_updated";
  // Appending with += extends the file name to player_config.json.broken, whereas / would name an
  // entry inside a folder.
  auto aside = store.config_path();
  aside += ".broken";
  EXPECT_EQ(file_text(aside), "{\"player_mode\": \"web\", broken");
}

TEST_F(Settings, FileThatCannotBeReadIsNeverReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_text(store.config_path(), "{\"player_mode\": \"web\"}");
  // Unlike a broken file, one that cannot be opened may hold good settings, so the save has to
  // fail instead of starting afresh.
  std::filesystem::permissions(store.config_path(), std::filesystem::perms::none);
  EXPECT_FALSE(store.set_player_mode("audio"));
  // Reading has to be allowed again before the comparison, or the test could not see the contents
  // either.
  std::filesystem::permissions(store.config_path(), std::filesystem::perms::owner_read);
  EXPECT_EQ(file_text(store.config_path()), "{\"player_mode\": \"web\"}");
}
