// The settings and help menus in the real main window under Xvfb: what each
// item stores, the marks it leaves, and the boxes of the help menu.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/menu.h>

#include <filesystem>
#include <fstream>

#include "settings/menu_choices.h"
#include "settings/ui/settings_menu_feature.h"
#include "support/list_window.h"
#include "support/temp_folder.h"

namespace vorlent::testing {
namespace {

namespace fs = std::filesystem;
using settings::MenuChoice;

// The check or radio item of `submenu` labelled `label`.
wxMenuItem* find_item(app::MainFrame* frame, const std::string& submenu, std::string_view label) {
  wxMenuBar* bar = frame->GetMenuBar();
  for (size_t i = 0; i < bar->GetMenuCount(); ++i)
    for (wxMenuItem* top : bar->GetMenu(i)->GetMenuItems()) {
      // Only items directly inside a submenu of the menu bar are searched. Labels are compared
      // without their mnemonic marks and accelerators, which `GetItemLabelText` strips.
      wxMenu* sub = top->GetSubMenu();
      if (!sub || app::to_utf8(top->GetItemLabelText()) != submenu) continue;
      for (wxMenuItem* item : sub->GetMenuItems())
        if (app::to_utf8(item->GetItemLabelText()) == label) return item;
    }
  return nullptr;
}

// Ties a submenu to the choices it offers and to the getter that reads its stored value, so one
// loop can test all the groups.
struct Group {
  const char* submenu;
  std::vector<MenuChoice> choices;
  std::function<std::string(const settings::PlayerConfigManager&)> stored;
};

std::vector<Group> groups() {
  using settings::PlayerConfigManager;
  // The order counts: the restart test picks the groups by index, with the player at 0, playback
  // mode at 1, memory at 2 and home feed at 3.
  return {
      {"播放器设置", {settings::kPlayerChoices.begin(), settings::kPlayerChoices.end()},
       [](const PlayerConfigManager& m) { return m.get_player_mode(); }},
      {"播放模式", {settings::kAudioPlaybackChoices.begin(), settings::kAudioPlaybackChoices.end()},
       [](const PlayerConfigManager& m) { return m.get_audio_playback_mode(); }},
      {"播放记忆", {settings::kPlaybackMemoryChoices.begin(), settings::kPlaybackMemoryChoices.end()},
       [](const PlayerConfigManager& m) { return m.get_playback_memory_mode(); }},
      {"首页模式", {settings::kHomeFeedChoices.begin(), settings::kHomeFeedChoices.end()},
       [](const PlayerConfigManager& m) { return m.get_home_feed_mode(); }},
  };
}

struct SettingsMenu : ListWindow {
  // A click on the item, as the menu sends it.
  void choose(const std::string& submenu, std::string_view label) {
    wxMenuItem* item = find_item(frame, submenu, label);
    // An ASSERT leaves only this helper, not the calling test, but it does keep the null item from
    // being used below.
    ASSERT_NE(item, nullptr) << submenu << " / " << label;
    // GTK moves a radio mark itself on a real click; a check item toggles.
    if (item->GetKind() == wxITEM_RADIO) item->Check(true);
    if (item->GetKind() == wxITEM_CHECK) item->Check(!item->IsChecked());
    // The event is handed straight to the frame, so the handler runs before `ProcessWindowEvent`
    // returns; the short pump lets events it queued run as well.
    wxCommandEvent click(wxEVT_MENU, item->GetId());
    click.SetEventObject(frame);
    frame->ProcessWindowEvent(click);
    pump(20);
  }
  // Returns every checked label of the group, so a comparison with a one-element list fails both
  // when no item is marked and when two are.
  std::vector<std::string> marked(const Group& g) {
    std::vector<std::string> out;
    for (const auto& c : g.choices)
      if (wxMenuItem* item = find_item(frame, g.submenu, c.label); item && item->IsChecked())
        out.emplace_back(c.label);
    return out;
  }
  void reopen() {
    // The window must be closed and its events handled before a new one opens. The result of
    // `open` is dropped here, so the caller checks `frame` itself.
    frame->Close(true);
    pump(100);
    open(false);
  }
};

TEST_F(SettingsMenu, EachItemStoresItsValueMarksItselfAndSurvivesARestart) {
  ASSERT_TRUE(open(false));
  for (const auto& g : groups()) {
    for (const auto& c : g.choices) {
      choose(g.submenu, c.label);
      // A newly built manager has to load the settings again, so this checks what was saved and
      // not what the window holds in memory.
      EXPECT_EQ(g.stored(settings::PlayerConfigManager()), c.value) << c.label;
      EXPECT_EQ(marked(g), std::vector<std::string>{std::string(c.label)}) << c.label;
    }
  }
  // The loops end on the last choice of each group, so the shell must hold exactly those values
  // now.
  EXPECT_EQ(shell().player_mode, "web");
  EXPECT_EQ(shell().audio_playback_mode, "sequential");

  // The already checked player item stays the one checked.
  choose("播放器设置", "网页播放");
  EXPECT_EQ(marked(groups()[0]), std::vector<std::string>{"网页播放"});

  // A restart reads the marks back from the file.
  choose("播放器设置", "PotPlayer");
  choose("播放模式", "单集循环");
  choose("播放记忆", "从头播放");
  choose("首页模式", "网页端");
  reopen();
  // `reopen` reports no failure of its own, and everything below needs the window.
  ASSERT_NE(frame, nullptr);
  auto g = groups();
  EXPECT_EQ(marked(g[0]), std::vector<std::string>{"PotPlayer"});
  EXPECT_EQ(marked(g[1]), std::vector<std::string>{"单集循环"});
  EXPECT_EQ(marked(g[2]), std::vector<std::string>{"从头播放"});
  EXPECT_EQ(marked(g[3]), std::vector<std::string>{"网页端"});
  EXPECT_EQ(shell().player_mode, "potplayer");
  EXPECT_EQ(shell().audio_playback_mode, "single_loop");
}

TEST_F(SettingsMenu, UnwritableSettingsChangeNothing) {
  ASSERT_TRUE(open(false));
  choose("播放器设置", "内置播放器");
  choose("播放模式", "默认");
  // The defaults, which is what a settings file that cannot be reached reads as.
  choose("播放记忆", "询问播放");
  choose("首页模式", "网页端");
  // Taken while storing still works; after the failed attempts the marks must match this snapshot
  // again.
  std::vector<std::vector<std::string>> marks_before;
  for (const auto& g : groups()) marks_before.push_back(marked(g));
  // The settings file under a regular file: no write can succeed, as root too.
  fs::path blocker = settings::data_folder() / "not_a_folder";
  std::ofstream(blocker) << "x";
  // Swaps the manager the window uses for one whose path runs through the regular file, so each
  // later choice fails to save.
  shell().player_config_manager =
      std::make_unique<settings::PlayerConfigManager>((blocker / "player_config.json").string());
  // In home mode a successful change of feed would load it again. That makes the unchanged request
  // counts below a real check.
  shell().mode = app::modes::kHome;
  const size_t app_feed_before = fake.count(kAppFeed), web_feed_before = fake.count(kWebFeed);
  for (const auto& g : groups())
    for (const auto& c : g.choices) choose(g.submenu, c.label);
  EXPECT_EQ(shell().player_mode, "builtin");
  EXPECT_EQ(shell().audio_playback_mode, "default");
  // The click moved GTK's own mark; the marks go back to what is in use.
  for (size_t i = 0; i < groups().size(); ++i)
    EXPECT_EQ(marked(groups()[i]), marks_before[i]) << groups()[i].submenu;
  // A reload would start in the background, so time has to pass before its absence proves
  // anything.
  pump(200);
  EXPECT_EQ(fake.count(kAppFeed), app_feed_before) << "no reload after a failed store";
  EXPECT_EQ(fake.count(kWebFeed), web_feed_before);
  EXPECT_FALSE(fs::exists(blocker / "player_config.json"));
}

TEST_F(SettingsMenu, AppHomeFeedReloadsTheShownFeedOnly) {
  serve_web_batches();
  fake.on("GET", "app.bilibili.com", kAppFeed, Reply::sample("app.bilibili.com/x/v2/feed/index.json"));
  ASSERT_TRUE(open());
  // The first load must be over, so that requests counted later come from the menu choice.
  ASSERT_TRUE(pump_until([&] { return !shell().results.empty() && !shell().loading; }, 5000));
  ASSERT_EQ(fake.count(kAppFeed), 0u);
  choose("首页模式", "移动端");
  // Waits for the request and for the end of loading, because the rows are replaced only after the
  // reply has arrived.
  ASSERT_TRUE(pump_until([&] { return fake.count(kAppFeed) == 1 && !shell().loading; }, 5000));
  EXPECT_EQ(fake.requests_to(kAppFeed).at(0).param("idx"), "1") << "from the start";
  EXPECT_EQ(shell().mode, app::modes::kHome);
  EXPECT_EQ(shell().results.at(0)["av_id"], 411978753) << "the app feed's rows are shown";

  // In a search list the choice is only stored.
  show_rows("search", {{{"title", "搜索结果"}}});
  const size_t requests = fake.requests().size();
  // Switching away and back makes the final "app" come from a save made while the search list is
  // shown, not from the earlier choice.
  choose("首页模式", "网页端");
  choose("首页模式", "移动端");
  pump(300);
  EXPECT_EQ(fake.requests().size(), requests);
  EXPECT_EQ(cell(0, 0), "搜索结果");
  EXPECT_EQ(settings::PlayerConfigManager().get_home_feed_mode(), "app");
}

TEST_F(SettingsMenu, AboutBox) {
  ASSERT_TRUE(open(false));
  // Sent by the standard id, without looking the item up in the menu; the recorded box holds the
  // message first and the title second.
  wxCommandEvent click(wxEVT_MENU, wxID_ABOUT);
  frame->ProcessWindowEvent(click);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0], (std::pair<std::string, std::string>{"Vorlent\n版本号：1.1.0.0", "关于程序"}));
}

// Adds a folder for the log file and a replacement `xdg-open` that records how it was called.
// Since this changes PATH for the whole process, the old value is saved at the start and put back
// at the end.
struct UpdateLog : SettingsMenu {
  fs::path root;
  std::string saved_path;
  void SetUp() override {
    SettingsMenu::SetUp();
    root = vorlent::testing::make_temp_folder("log");
    // `getenv` may return null, from which a `std::string` cannot be built.
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    // The window is torn down first, while PATH and the folder still exist; only then are they
    // restored and removed.
    SettingsMenu::TearDown();
    setenv("PATH", saved_path.c_str(), 1);
    vorlent::testing::remove_tree(root);
  }
  // An xdg-open on PATH that writes each argument on a line of its own.
  fs::path stand_in_opener(int exit_status = 0) {
    fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::path script = bin / "xdg-open";
    // The script appends to `calls` after it has written all its arguments, so a test that sees
    // `calls` knows that `args` is complete. The exit status is the caller's choice.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (root / "args").string()
                          << "'; done\necho called >> '" << (root / "calls").string() << "'\nexit "
                          << exit_status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    // The folder goes in front of the old PATH: this `xdg-open` is found before a real one, while
    // other commands can still be found.
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    return root / "args";
  }
  std::string read(const fs::path& p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void click_update_log() {
    frame->settings_menu().on_update_log();
  }
};

TEST_F(UpdateLog, MissingFileGivesTheWarningBox) {
  ASSERT_TRUE(open(false));
  // The recording opener is installed although it should not run; a call would leave the `calls`
  // file that the last line looks for.
  stand_in_opener();
  frame->settings_menu().program_folder = root;
  click_update_log();
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].first, "升级日志文件(update.txt)不存在\n请确保update.txt文件位于程序目录下");
  EXPECT_EQ(dialogs->boxes[0].second, "文件未找到");
  // Gives an opener started by mistake time to write its file before the check.
  pump(200);
  EXPECT_FALSE(fs::exists(root / "calls"));
}

TEST_F(UpdateLog, OpenerGetsThePathAsItsOneArgumentWhateverTheFolderName) {
  ASSERT_TRUE(open(false));
  fs::path args = stand_in_opener();
  // A shell would split this name at the spaces and run the `$(...)` part. Passed as a single
  // argument, it must arrive unchanged.
  fs::path folder = root / "my \"logs\" $(touch pwned)";
  fs::create_directories(folder);
  std::ofstream(folder / "update.txt") << "1.1.0.0\n";
  frame->settings_menu().program_folder = folder;
  click_update_log();
  ASSERT_TRUE(pump_until([&] { return fs::exists(root / "calls"); }, 5000));
  pump(100);
  // The script writes one line per argument, so a single line with the full path proves that there
  // was exactly one.
  EXPECT_EQ(read(args), (folder / "update.txt").string() + "\n");
  EXPECT_EQ(read(root / "calls"), "called\n");
  // Had the `touch` run, its file would be in the working directory or beside the folder, so both
  // places are checked.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "pwned"));
  EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(UpdateLog, FailingOpenerGivesTheErrorBox) {
  ASSERT_TRUE(open(false));
  stand_in_opener(4);
  std::ofstream(root / "update.txt") << "log\n";
  frame->settings_menu().program_folder = root;
  click_update_log();
  // The failure is known only once the opener has exited with status 4, so the box appears some
  // time after the click.
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }, 5000));
  EXPECT_EQ(dialogs->boxes[0].second, "错误");
  // `rfind` with position 0 is a prefix test: only the opening words are fixed, and the text after
  // them is free.
  EXPECT_EQ(dialogs->boxes[0].first.rfind("无法打开升级日志文件：\n", 0), 0u) << dialogs->boxes[0].first;
}

TEST_F(SettingsMenu, CommunityGroupWithoutAnAddressSaysSo) {
  ASSERT_TRUE(open(false));
  std::vector<std::string> opened;
  auto& feature = frame->settings_menu();
  // Replaces the browser launch with a recorder. It holds a reference to `opened`, which therefore
  // has to outlive the calls below.
  feature.open_browser = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  // No address is set yet: nothing may be opened, and the status line says so instead.
  feature.on_qq_group();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(status(), "本版本没有QQ群链接");
  // Once an address is set, the same handler passes it unchanged to `open_browser`, exactly once.
  feature.community_group_url = "https://qm.qq.com/example";
  feature.on_qq_group();
  EXPECT_EQ(opened, std::vector<std::string>{"https://qm.qq.com/example"});
}

}  // namespace
}  // namespace vorlent::testing
