// player_config.json: defaults, bounds, kept keys and safe writes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "playback/player_settings.h"
#include "support/temp_folder.h"

using namespace vorlent::playback;
namespace fs = std::filesystem;

namespace {

// A fresh data folder per test, reached through APPDATA.
struct SettingsFixture : ::testing::Test {
  fs::path root;
  fs::path dir;
  fs::path file;
  // Optional, so that a variable that was unset can be told from one that was empty.
  std::optional<std::string> old_appdata;
  std::optional<std::string> old_home;

  void SetUp() override {
    root = vorlent::testing::make_temp_folder("settings");
    if (const char* a = std::getenv("APPDATA")) old_appdata = a;
    if (const char* h = std::getenv("HOME")) old_home = h;
    ::setenv("APPDATA", root.c_str(), 1);
    // Has to be the path that the program itself builds from APPDATA, or the files written here
    // would not be the ones it reads.
    dir = root / "Vorlent" / "vorlent";
    file = dir / "player_config.json";
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left behind would point later tests
    // at a folder that is gone.
    if (old_appdata) ::setenv("APPDATA", old_appdata->c_str(), 1);
    else ::unsetenv("APPDATA");
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    vorlent::testing::remove_tree(root);
  }

  void write(const std::string& text) {
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before a loader opens it.
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(file, std::ios::binary);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
  }
  SettingsJson stored() const { return SettingsJson::parse(read()); }
  // Anything but the settings file left in the folder (temporary files).
  std::vector<std::string> leftovers() const {
    // A save that leaves its temporary file behind shows up here by name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "player_config.json") names.push_back(e.path().filename());
    return names;
  }
};

}  // namespace

TEST_F(SettingsFixture, NoFolderGivesDefaultsAndTheFirstSaveWritesOneKey) {
  ASSERT_FALSE(fs::exists(dir));
  auto steps = load_seek_step_config();
  EXPECT_EQ(steps.seek_steps, (std::vector<int>{5, 10, 30, 60}));
  EXPECT_EQ(steps.index, 1);
  // Index 1 is the second of the four steps, hence 10 seconds.
  EXPECT_EQ(steps.current_step, 10);
  EXPECT_EQ(load_playback_rate_config(), 1.0);
  EXPECT_EQ(load_volume_config(), 0.8);
  auto dm = load_danmaku_reading_config();
  EXPECT_FALSE(dm.enabled);
  EXPECT_EQ(dm.read_delay, 0.5);
  EXPECT_EQ(dm.max_text_length, 50);
  EXPECT_EQ(dm.read_interval, 2.0);
  EXPECT_FALSE(load_esc_exit_config());
  EXPECT_FALSE(load_fullscreen_config());
  EXPECT_TRUE(fs::is_directory(dir)) << "loading makes the folder";
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(save_esc_exit_config(true));
  // Only the saved key is written: the defaults that were loaded before do not leak into the file.
  // There is no line break at the end.
  EXPECT_EQ(read(), "{\n  \"esc_exit_enabled\": true\n}");
  EXPECT_TRUE(load_esc_exit_config());
  EXPECT_TRUE(leftovers().empty());
}

// Not the hidden home folder: the main settings file is there, and two
// writers of one file lost each other's keys.
TEST_F(SettingsFixture, WithoutARoamingFolderThePerUserDataFolderIsUsed) {
  ::unsetenv("APPDATA");
  ::setenv("HOME", root.c_str(), 1);
  // The fixture looks after APPDATA and HOME only, so this variable is kept and put back by the
  // test.
  std::optional<std::string> old_xdg;
  if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg = x;
  ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  EXPECT_EQ(PlayerConfig().config_file(), root / "xdg" / "vorlent" / "player_config.json");
  ASSERT_TRUE(save_volume_config(0.4));
  EXPECT_TRUE(fs::exists(root / "xdg" / "vorlent" / "player_config.json"));
  ::unsetenv("XDG_DATA_HOME");
  // Without XDG_DATA_HOME the path falls back to .local/share under the home folder. Asking for
  // the path is enough to make the folders, whose modes are read below although nothing was saved
  // there.
  EXPECT_EQ(PlayerConfig().config_file(),
            root / ".local" / "share" / "vorlent" / "player_config.json");
  EXPECT_FALSE(fs::exists(root / ".vorlent" / "player_config.json"));
  // Ours alone, the parents it made as well; one left 0755 is narrowed.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    // A missing path gives 0, which can never pass for the expected 0700.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const fs::path data = root / ".local" / "share" / "vorlent";
  for (const fs::path& p : {root / "xdg", root / "xdg" / "vorlent", root / ".local",
                            root / ".local" / "share", data})
    EXPECT_EQ(mode(p), 0700u) << p;
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  // A new config narrows a folder that already exists, not only one that it makes itself.
  EXPECT_TRUE(PlayerConfig().folder_ready());
  EXPECT_EQ(mode(data), 0700u);
  if (old_xdg) ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
}

TEST_F(SettingsFixture, LoadersBoundsAndTypesTable) {
  // Each row is one whole file and lists the result of every loader, so a bad value under one key
  // must leave the others at their defaults.
  struct Case {
    const char* file;
    // Values outside the range are pulled to its ends, 1.7 to 1.0 and -0.2 to 0.0, but an exact 0
    // gives the default 0.8.
    double volume;
    // A whole number is accepted here, so 2 is read as 2.0; a string gives the default.
    double rate;
    // Valid from 0 to 3. Anything else gives the default 1 and is not moved to the nearest end, so
    // 4 becomes 1 and not 3.
    int index;
    // Read by truth, not by type: 1 and the text "no" count as true, an empty text as false.
    bool enabled;
    // Has to be written as a fraction: 1.0 is taken, while the whole number 1 gives the default
    // 0.5.
    double delay;
    // The other way round: only a whole number is taken, so 30.0 and true both give 50.
    int length;
    double interval;
  } cases[] = {
      {"{}", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"volume": 0})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"volume": 1.7})", 1.0, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"volume": -0.2})", 0.0, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"volume": 0.35})", 0.35, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"volume": 1})", 1.0, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"volume": "loud"})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"playback_rate": 1.5})", 0.8, 1.5, 1, false, 0.5, 50, 2.0},
      {R"({"playback_rate": 2})", 0.8, 2.0, 1, false, 0.5, 50, 2.0},
      {R"({"playback_rate": "fast"})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"seek_steps": {"index": 2}})", 0.8, 1.0, 2, false, 0.5, 50, 2.0},
      {R"({"seek_steps": {"index": 0}})", 0.8, 1.0, 0, false, 0.5, 50, 2.0},
      {R"({"seek_steps": {"index": 4}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"seek_steps": {"index": -1}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"seek_steps": {"index": "2"}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"seek_steps": [1, 2]})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"read_delay": 1}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"read_delay": 1.0}})", 0.8, 1.0, 1, false, 1.0, 50, 2.0},
      {R"({"danmaku_reading": {"enabled": 1}})", 0.8, 1.0, 1, true, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"enabled": ""}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"enabled": "no"}})", 0.8, 1.0, 1, true, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"enabled": true, "max_text_length": 30}})", 0.8, 1.0, 1, true,
       0.5, 30, 2.0},
      {R"({"danmaku_reading": {"max_text_length": 30.0}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"max_text_length": true}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"read_interval": 3}})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {R"({"danmaku_reading": {"read_interval": 3.5}})", 0.8, 1.0, 1, false, 0.5, 50, 3.5},
      {R"({"danmaku_reading": "on"})", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {"not json", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
      {"[1, 2, 3]", 0.8, 1.0, 1, false, 0.5, 50, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    EXPECT_EQ(load_volume_config(), c.volume);
    EXPECT_EQ(load_playback_rate_config(), c.rate);
    EXPECT_EQ(load_seek_step_config().index, c.index);
    auto dm = load_danmaku_reading_config();
    EXPECT_EQ(dm.enabled, c.enabled);
    EXPECT_EQ(dm.read_delay, c.delay);
    EXPECT_EQ(dm.max_text_length, c.length);
    EXPECT_EQ(dm.read_interval, c.interval);
  }
}

TEST_F(SettingsFixture, SavesKeepEveryOtherKeyInItsPlace) {
  // Holds a key the program does not know and a group with one of its settings, to show what a
  // save leaves alone.
  write(R"({"volume": 0.3, "custom": {"a": [1, "二"]}, "danmaku_reading": {"read_delay": 1.5}})");
  ASSERT_TRUE(save_esc_exit_config(true));
  // An empty optional means leave as it is, so read_delay keeps its 1.5 while the other two
  // settings are added to the group.
  ASSERT_TRUE(save_danmaku_reading_config(true, std::nullopt, 40));
  ASSERT_TRUE(save_fullscreen_config(true));
  ASSERT_TRUE(save_playback_rate_config(1.25));
  // Compares the text and not the parsed values, because the order is part of the rule: old keys
  // keep their places and new ones follow in the order they were saved.
  EXPECT_EQ(read(),
            "{\n"
            "  \"volume\": 0.3,\n"
            "  \"custom\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      \"二\"\n"
            "    ]\n"
            "  },\n"
            "  \"danmaku_reading\": {\n"
            "    \"read_delay\": 1.5,\n"
            "    \"enabled\": true,\n"
            "    \"max_text_length\": 40\n"
            "  },\n"
            "  \"esc_exit_enabled\": true,\n"
            "  \"fullscreen_enabled\": true,\n"
            "  \"playback_rate\": 1.25\n"
            "}");
  auto dm = load_danmaku_reading_config();
  EXPECT_TRUE(dm.enabled);
  EXPECT_EQ(dm.read_delay, 1.5);
  EXPECT_EQ(dm.max_text_length, 40);
}

TEST_F(SettingsFixture, SeekStepIntoAFileWithoutStepsStoresOnlyTheIndex) {
  write(R"({"volume": 0.5})");
  ASSERT_TRUE(save_seek_step_config_vlc(2));
  // The list of steps is not written, so the loader goes on using its built-in one.
  EXPECT_EQ(stored()["seek_steps"], SettingsJson::parse(R"({"index": 2})"));
  auto steps = load_seek_step_config();
  EXPECT_EQ(steps.index, 2);
  EXPECT_EQ(steps.seek_steps, (std::vector<int>{5, 10, 30, 60}));
}

TEST_F(SettingsFixture, SaversRefuseAKeyHoldingSomethingElse) {
  const std::string text = R"({"seek_steps": 3, "danmaku_reading": "on"})";
  write(text);
  // The key holds a number where a group is expected; storing the index would mean throwing that
  // value away, so the save is refused.
  EXPECT_FALSE(save_seek_step_config_vlc(2));
  EXPECT_FALSE(save_danmaku_reading_config(true));
  // JSON has no way to write NaN.
  EXPECT_FALSE(save_volume_config(std::nan("")));
  EXPECT_EQ(read(), text);
}

TEST_F(SettingsFixture, UnreadableFileIsNeverOverwritten) {
  // A file cut off in the middle, a valid file that is not an object, and an empty file. Loading
  // falls back to defaults, but a save built on those defaults would wipe out whatever the file
  // still holds.
  for (const std::string text : {"{\"volume\": 0.3, \"esc_exit_enabled\": tr", "[0.5]", ""}) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_EQ(load_volume_config(), 0.8);
    EXPECT_FALSE(save_volume_config(0.6));
    EXPECT_FALSE(save_esc_exit_config(true));
    EXPECT_EQ(read(), text);
    EXPECT_TRUE(leftovers().empty());
  }
  // A settings path that is a folder cannot be read either.
  fs::remove(file);
  // The inner folder keeps the path from being empty, so neither a plain remove nor a rename could
  // put a file in its place.
  fs::create_directories(file / "inner");
  EXPECT_FALSE(save_volume_config(0.6));
  EXPECT_TRUE(fs::is_directory(file / "inner"));
}

TEST_F(SettingsFixture, FailedWriteIsReportedAndLeavesTheOldFile) {
  const std::string text = R"({"volume": 0.3})";
  write(text);
  // Files may not grow past 8 bytes for a moment: the temporary file's write
  // fails with EFBIG (the signal is ignored), as on a full disk.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process; with it ignored the write returns an error that the
  // save can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, since the limit holds for the whole process and has to
  // be lifted before anything else writes to a file.
  const bool saved = save_playback_rate_config(1.5);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(saved);
  // The old file is untouched because the new text goes to a temporary file first.
  EXPECT_EQ(read(), text);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsFixture, FolderThatCannotBeMadeGivesDefaultsAndFailedSaves) {
  // A plain file stands where the data folder should be, so making a folder below it fails for any
  // user, whatever the permissions.
  std::ofstream(root / "blocker") << "x";
  ::setenv("APPDATA", (root / "blocker").c_str(), 1);
  EXPECT_FALSE(PlayerConfig().folder_ready());
  EXPECT_EQ(load_volume_config(), 0.8);
  EXPECT_FALSE(save_volume_config(0.5));
}

TEST_F(SettingsFixture, ConcurrentSavesLoseNoKey) {
  // Each writer owns one key, but a save reads and rewrites the whole file. If two saves
  // overlapped, the later one could put back an old value of the other's key.
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) save_volume_config(0.01 * i);
  });
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) save_playback_rate_config(1.0 + 0.25 * (i % 4));
  });
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) save_esc_exit_config(i % 2 == 1);
  });
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) save_seek_step_config_vlc(i % 4);
  });
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) save_danmaku_reading_config(i % 2 == 1);
  });
  threads.emplace_back([] {
    // The result is not used; this thread only keeps reading while the others replace the file.
    for (int i = 0; i < kRounds; ++i) load_volume_config();
  });
  for (auto& t : threads) t.join();

  // Read after every thread has ended, so each key must hold its writer's last round, i = 39:
  // volume 0.01 * 39, rate 1.0 + 0.25 * 3 = 1.75, index 39 % 4 = 3, and true for both odd-round
  // flags.
  const SettingsJson s = stored();
  EXPECT_DOUBLE_EQ(s["volume"].get<double>(), 0.01 * (kRounds - 1));
  EXPECT_EQ(s["playback_rate"], 1.75);
  EXPECT_EQ(s["esc_exit_enabled"], true);
  EXPECT_EQ(s["seek_steps"]["index"], 3);
  EXPECT_EQ(s["danmaku_reading"]["enabled"], true);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsFixture, WholeObjectSaveWritesUtf8AsItIs) {
  PlayerConfig cfg;
  // Starts as an empty object, the only kind of top level that the loaders and savers accept.
  SettingsJson config = SettingsJson::object();
  config["标题"] = "弹幕";
  ASSERT_TRUE(cfg.save_config(config));
  EXPECT_EQ(read(), "{\n  \"标题\": \"弹幕\"\n}");
  EXPECT_EQ(cfg.load_config(), config);
}
