// The settings, login and key files together: one owner per file, the split
// of an older combined file, private modes, and what a killed save leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "accounts/cookie_manager.h"
#include "settings/player_config_manager.h"
#include "app/startup.h"
#include "platform/secret_sealer.h"
#include "playback/audio_player.h"
#include "playback/player_settings.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using vorlent::settings::PlayerConfigManager;
using vorlent::testing::file_text;
using vorlent::testing::write_text;
namespace playback = vorlent::playback;

namespace {

// Gives 0 when stat fails, so a file that was not written fails the comparison with 0600 instead
// of passing. The mask drops the file type bits and keeps the nine permission bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Parse errors throw and fail the calling test. The ordered type compares its members in sequence,
// so the equality checks on whole documents below also check the order of the keys, not just their
// values.
nlohmann::ordered_json json_of(const fs::path& p) {
  return nlohmann::ordered_json::parse(file_text(p));
}

// GoogleTest builds a new fixture for each test, so the tests start from separate homes. Both
// settings files have the same file name and differ only in their folder, which is why the tests
// go through these two helpers instead of building the paths themselves.
struct SettingsFiles : ::testing::Test {
  vorlent::testing::TempHome home;
  fs::path main_file() const { return home.data() / "player_config.json"; }
  fs::path player_file() const { return home.path() / "xdg" / "vorlent" / "player_config.json"; }
};

}  // namespace

TEST_F(SettingsFiles, PlayerSettingsLiveInTheDataFolderNotBesideTheMainOnes) {
  EXPECT_EQ(playback::PlayerConfig().config_file(), player_file());
  PlayerConfigManager main;
  EXPECT_EQ(main.config_path(), main_file());
  ::unsetenv("XDG_DATA_HOME");
  // A new PlayerConfig is built after the variable is gone. The check therefore also shows that
  // the path is worked out again and not fixed for the process by the first lookup.
  EXPECT_EQ(playback::PlayerConfig().config_file(),
            home.path() / ".local" / "share" / "vorlent" / "player_config.json");
}

// Found by a race of a search save against a volume save: with one file and
// two writers, about 85 of 200 of each were lost.
TEST_F(SettingsFiles, TwoWritersRaceLosesNoKey) {
  // Must be at least kMaxSearchHistory, or the list could not be full at the end and the size
  // check would fail.
  constexpr int kRounds = 200;
  PlayerConfigManager main;
  PlayerConfigManager second;  // another object of the same file
  // An ASSERT inside a thread's lambda returns from that lambda only. A failed save ends this
  // writer, and the test body still goes on to the joins.
  std::thread searches([&] {
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(main.save_search_history("k" + std::to_string(i)));
  });
  std::thread volumes([] {
    // Counts from 1, so the volumes run from 0.001 to 200 / 1000 = 0.2 and the last one is the
    // value expected after the race.
    for (int i = 1; i <= kRounds; ++i) ASSERT_TRUE(playback::save_volume_config(i / 1000.0));
  });
  // This thread and the search thread write different keys of the same file through separate
  // objects, so a save that put back an old copy of the file would wipe the other thread's key.
  std::thread folders([&] {
    for (int i = 0; i < kRounds; ++i)
      ASSERT_TRUE(second.set_download_dir("/d" + std::to_string(i)));
  });
  // The checks need the final state of both files, and a std::thread destroyed while still
  // joinable would end the process.
  searches.join();
  volumes.join();
  folders.join();

  auto history = main.get_search_history();
  ASSERT_EQ(history.size(), PlayerConfigManager::kMaxSearchHistory);
  // The list is newest first: index 0 holds k199, index 1 holds k198. A keyword lost near the end
  // of the race would shift the entries after it and show up here.
  for (size_t i = 0; i < history.size(); ++i)
    EXPECT_EQ(history[i], "k" + std::to_string(kRounds - 1 - i));
  // The folder was written through the second object and is read through the first, so this passes
  // only if the first one sees saves it did not make.
  EXPECT_EQ(main.get_download_dir(), "/d" + std::to_string(kRounds - 1));
  EXPECT_DOUBLE_EQ(playback::load_volume_config(), kRounds / 1000.0);
  EXPECT_FALSE(json_of(main_file()).contains("volume"));
  EXPECT_FALSE(json_of(player_file()).contains("search_history"));
}

TEST_F(SettingsFiles, OlderCombinedFileIsSplitOnceWithoutLosingAKey) {
  fs::create_directories(home.data());
  // Mixes keys of both owners with "zeta", which neither owner knows. The seek_steps object also
  // has a member of its own name, and it has to move as one value.
  write_text(main_file(), R"({"player_mode": "web", "volume": 0.3, "zeta": [1, {"a": 2}],
    "search_history": ["旧"], "seek_steps": {"index": 2, "seek_steps": [5, 10, 30, 60]},
    "danmaku_reading": {"enabled": true}, "esc_exit_enabled": true, "playback_rate": 1.5,
    "fullscreen_enabled": false, "current_account": "42"})");

  // A plain read is enough to split the file: nothing has been saved yet when both files are
  // inspected below.
  EXPECT_DOUBLE_EQ(playback::load_volume_config(), 0.3);
  auto main = json_of(main_file());
  auto player = json_of(player_file());
  // The unknown "zeta" stays with the main file, and the remaining keys keep their order. The
  // exact match also shows that the split adds no last_updated stamp.
  EXPECT_EQ(main, nlohmann::ordered_json::parse(
                      R"({"player_mode": "web", "zeta": [1, {"a": 2}], "search_history": ["旧"],
                          "current_account": "42"})"));
  EXPECT_EQ(player, nlohmann::ordered_json::parse(
                        R"({"volume": 0.3, "seek_steps": {"index": 2, "seek_steps": [5, 10, 30, 60]},
                            "danmaku_reading": {"enabled": true}, "esc_exit_enabled": true,
                            "playback_rate": 1.5, "fullscreen_enabled": false})"));
  EXPECT_EQ(PlayerConfigManager().get_search_history(), std::vector<std::string>{"旧"});
  EXPECT_EQ(playback::load_seek_step_config().index, 2);
  EXPECT_TRUE(playback::load_esc_exit_config());

  // Once split, later saves of either owner stay in their own file.
  ASSERT_TRUE(playback::save_volume_config(0.6));
  ASSERT_TRUE(PlayerConfigManager().set_home_feed_mode("app"));
  EXPECT_FALSE(json_of(main_file()).contains("volume"));
  EXPECT_EQ(json_of(player_file())["volume"], 0.6);
}

TEST_F(SettingsFiles, SplitKeepsAKeyThePlayerFileAlreadyHas) {
  // A run killed between the two writes of a split: the player file is
  // written, the main one still has the old copy.
  fs::create_directories(home.data());
  fs::create_directories(player_file().parent_path());
  write_text(main_file(), R"({"volume": 0.3, "playback_rate": 2.0, "home_feed_mode": "app"})");
  write_text(player_file(), R"({"volume": 0.9})");
  // Where both files have a key, the player file wins: 0.9 stays and the old 0.3 is dropped. The
  // rate is missing from the player file, so 2.0 is still carried over from the main one.
  EXPECT_DOUBLE_EQ(playback::load_volume_config(), 0.9);
  EXPECT_DOUBLE_EQ(playback::load_playback_rate_config(), 2.0);
  // Both player keys leave the main file, including the volume whose value was not used. Otherwise
  // the old copy would be met again on the next start.
  EXPECT_EQ(json_of(main_file()), nlohmann::ordered_json::parse(R"({"home_feed_mode": "app"})"));
}

TEST_F(SettingsFiles, EveryKindOfSaveLeavesThePrivateMode) {
  fs::create_directories(home.data());
  fs::create_directories(player_file().parent_path());
  // Files of older builds, readable by everyone.
  write_text(main_file(), "{}");
  write_text(player_file(), "{}");
  write_text(home.path() / "vorlent_config.json", "{}");
  // The mode is set explicitly because the umask decides what a new file gets. Starting from 0644
  // makes the later checks prove that a save tightens an existing file.
  for (const auto& f : {main_file(), player_file(), home.path() / "vorlent_config.json"})
    ::chmod(f.c_str(), 0644);

  PlayerConfigManager main;
  ASSERT_TRUE(main.save_search_history("a"));
  ASSERT_TRUE(main.set_player_mode("web"));
  ASSERT_TRUE(main.set_current_account(std::int64_t{7}));
  EXPECT_EQ(mode_of(main_file()), 0600u);

  ASSERT_TRUE(playback::save_volume_config(0.5));
  EXPECT_EQ(mode_of(player_file()), 0600u);
  ASSERT_TRUE(playback::save_danmaku_reading_config(true));
  EXPECT_EQ(mode_of(player_file()), 0600u);
  // Saves a whole document, here an empty one, where the calls above save a single setting.
  ASSERT_TRUE(playback::PlayerConfig().save_config(playback::SettingsJson::object()));
  EXPECT_EQ(mode_of(player_file()), 0600u);

  playback::AudioSettings audio;
  ASSERT_TRUE(audio.save_playback_rate(1.25));
  EXPECT_EQ(mode_of(audio.file()), 0600u);

  vorlent::platform::SecretSealer::Options o;
  // Without the keyring the key goes to key_file inside the temporary home. The "keys" folder is
  // not made here, so the sealer has to create it.
  o.use_keyring = false;
  o.key_file = home.path() / "keys" / "login.key";
  auto sealer = std::make_shared<vorlent::platform::SecretSealer>(o);
  vorlent::accounts::CookieManager cookies(vorlent::accounts::kLegacyCookieFile, std::nullopt,
                                           sealer);
  ASSERT_TRUE(cookies.save_cookies({{"SESSDATA", "s"}}));
  ASSERT_TRUE(cookies.save_cookies_with_userinfo({{"SESSDATA", "s"}}, "23", "u"));
  EXPECT_EQ(mode_of(cookies.config_path()), 0600u);
  EXPECT_EQ(mode_of(cookies.account_path("23")), 0600u);
  EXPECT_EQ(mode_of(o.key_file), 0600u);
}

TEST_F(SettingsFiles, AKilledSaveLeavesATemporaryFileTheNextStartRemoves) {
  fs::create_directories(home.data());
  fs::create_directories(player_file().parent_path());
  write_text(main_file(), R"({"home_feed_mode": "app"})");
  write_text(player_file(), R"({"volume": 0.25})");
  const auto key_dir = vorlent::platform::SecretSealer::default_key_file().parent_path();
  fs::create_directories(key_dir);

  // What a kill between the temporary write and the rename leaves behind.
  const std::vector<fs::path> stale = {
      home.data() / ".player_config.json.Ab12Cd",
      home.data() / ".bilibili_cookies_23.json.x9Y8z7",
      player_file().parent_path() / ".player_config.json.QWErty",
      home.path() / ".vorlent_config.json.a1b2c3",
      key_dir / ".login.key.zzzzzz",
  };
  for (const auto& p : stale) {
    // Dated an hour back because the clean-up spares recent files, which may belong to a save
    // still in progress.
    write_text(p, "{\"half");
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // Not the writer's: another name, another pattern, or a save of this run.
  const std::vector<fs::path> others = {
      home.path() / ".bashrc.Ab12Cd",
      home.data() / ".player_config.json.tmp",
      home.data() / "player_config.json.broken",
      home.data() / ".player_config.json.Fresh1",
  };
  for (const auto& p : others) write_text(p, "x");
  // Stops one short of the end, so the last entry keeps its present time. That file fits the
  // temporary pattern and is spared by its age alone, while the first three are old enough and are
  // spared by their names.
  for (size_t i = 0; i + 1 < others.size(); ++i)
    fs::last_write_time(others[i], fs::file_time_type::clock::now() - std::chrono::hours(1));

  vorlent::app::tidy_stored_files();
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(PlayerConfigManager().get_home_feed_mode(), "app");
  EXPECT_DOUBLE_EQ(playback::load_volume_config(), 0.25);
}

TEST_F(SettingsFiles, DeeplyNestedFilesReadAsBrokenNotAsACrash) {
  fs::create_directories(home.data());
  fs::create_directories(player_file().parent_path());
  // The brackets balance, so this is valid JSON and only its depth can get it refused. A parser
  // that recursed once per level could run out of stack here.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  write_text(player_file(), deep);
  write_text(main_file(), deep);
  // 0.8 is the volume given when the file yields none.
  EXPECT_DOUBLE_EQ(playback::load_volume_config(), 0.8);
  EXPECT_FALSE(playback::save_volume_config(0.5)) << "an unreadable file is never replaced";
  EXPECT_EQ(file_text(player_file()), deep);
  EXPECT_EQ(PlayerConfigManager().get_player_mode(), "builtin");
}
