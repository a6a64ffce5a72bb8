// The updater's decisions without the network: versions, the update
// document, the folder tests, the progress texts and the archive entry checks.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/update_download.h"
#include "desktop/updater.h"
#include "platform/update_installer.h"
#include "zip_maker.h"
#include "support/temp_folder.h"

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ZipItem;

// Gives a test a fresh folder and removes it at the end of the scope, also when an ASSERT leaves
// the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    path = vorlent::testing::make_temp_folder("updater");
  }
  ~TempDir() {
    vorlent::testing::remove_tree(path);
  }
};

TEST(UpdaterVersions, RemoteNewerTable) {
  struct Case {
    const char* local;
    const char* remote;
    bool newer;
  } cases[] = {
      {"1.1.0.0", "1.1.0.1", true},
      {"1.1.0.0", "1.1", false},           // equal: missing pieces are 0
      {"1.1.0.0", "1.2.x", true},          // the piece that is no number reads as 0
      {"1.9.9.9", "2", true},
      {"1.1.0.0", "1.1.0.0", false},
      {"1.1.0.0", "1.0.9.9", false},
      {"1.1.0.0", " 1.1.0.1 ", true},
      {"1.1.0.0", "1.1.0.+2", true},
      {"1.1.0.0", "1.1.0.0.9", false},     // pieces after the fourth are ignored
      {"1.1.0.0", "", false},
      {"1.1.0.0", "99999999999999999999999.0", false},  // overlong piece: 0
      {"0.0.0.0", "0.0.0.99999999999999999999", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_remote_newer(c.local, c.remote), c.newer) << c.local << " vs " << c.remote;
}

TEST(UpdaterVersions, ParsesPiecesLeniently) {
  EXPECT_EQ(parse_version("1.2.3.4"), (Version{1, 2, 3, 4}));
  // Blanks around a piece are dropped but a minus sign is kept, so this piece is -3; the missing
  // fourth piece becomes 0.
  EXPECT_EQ(parse_version(" 1 . 2 .-3"), (Version{1, 2, -3, 0}));
  EXPECT_EQ(parse_version("a.b"), (Version{0, 0, 0, 0}));
  // An empty piece reads as 0 but keeps its place, so the 3 stays third.
  EXPECT_EQ(parse_version("1..3"), (Version{1, 0, 3, 0}));
  // The updater must compare against the version the program itself reports.
  EXPECT_EQ(std::string(LOCAL_VERSION), std::string(APP_VERSION));
}

// A download_url that is not empty wins over url. Without a filename, the last part of the address
// is used, or update.zip when the address ends in a slash. A version given as a number is accepted
// and kept as text, so 1.5 becomes "1.5", and a blank one rejects the document.
TEST(UpdaterDocument, KeyRulesTable) {
  struct Case {
    const char* body;
    bool accepted;
    const char* version;
    const char* url;
    const char* filename;
  } cases[] = {
      {R"({"version":"1.2","url":"https://h/a/b.zip"})", true, "1.2", "https://h/a/b.zip", "b.zip"},
      {R"({"version":"1.2","download_url":"","url":"https://h/u.zip"})", true, "1.2",
       "https://h/u.zip", "u.zip"},
      {R"({"version":"1.2","download_url":" https://h/d.zip ","url":"https://h/u.zip"})", true,
       "1.2", "https://h/d.zip", "d.zip"},
      {R"({"version":"  ","url":"https://h/u.zip"})", false, "", "", ""},
      {R"({"url":"https://h/u.zip"})", false, "", "", ""},
      {R"({"version":"1.2"})", false, "", "", ""},
      {R"({"version":2,"url":"https://h/"})", true, "2", "https://h/", "update.zip"},
      {R"({"version":1.5,"url":"https://h/x","filename":" f.zip "})", true, "1.5", "https://h/x",
       "f.zip"},
      {"not json", false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto cfg = parse_update_config(c.body);
    // An ASSERT, since the lines below read the result and must not do so when it is unexpectedly
    // empty.
    ASSERT_EQ(cfg.has_value(), c.accepted) << c.body;
    if (!cfg) continue;
    EXPECT_EQ(cfg->version, c.version) << c.body;
    EXPECT_EQ(cfg->download_url, c.url) << c.body;
    EXPECT_EQ(cfg->filename, c.filename) << c.body;
  }
}

// An empty string and null both count as absent, so an empty sha256 is not taken for a checksum to
// compare with.
TEST(UpdaterDocument, OptionalKeysCopiedOnlyWhenNotEmpty) {
  auto cfg = parse_update_config(
      R"({"version":"2","url":"https://h/u.zip","md5":"ABC","sha256":"","note":"n","changelog":null})");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->md5, "ABC");
  EXPECT_FALSE(cfg->sha256);
  EXPECT_EQ(cfg->note, "n");
  EXPECT_FALSE(cfg->changelog);
}

// There are two kinds of refusal: valid JSON that is no object throws, while text that is too deep
// or too long gives no result, just like text that is not JSON.
TEST(UpdaterDocument, NonObjectFailsTheCheckAndLimitsHold) {
  EXPECT_THROW(parse_update_config("[1,2]"), UpdateConfigError);
  EXPECT_THROW(parse_update_config("\"text\""), UpdateConfigError);
  // The outermost value is an array, which would throw if it were parsed. Getting an empty result
  // instead shows that the depth limit is applied first.
  std::string deep(200, '[');
  EXPECT_FALSE(parse_update_config(deep + std::string(200, ']')));
  // The note alone fills the allowed size, so the keys around it push an otherwise valid document
  // over the limit.
  std::string big = R"({"version":"2","url":"https://h/u.zip","note":")" +
                    std::string(kMaxUpdateConfigBytes, 'x') + "\"}";
  EXPECT_FALSE(parse_update_config(big));
}

TEST(UpdaterServer, ConfigUrlFromTheSetting) {
  service::NetworkConfig n;
  EXPECT_EQ(update_config_url(n), "");
  n.update_server = "updates.example.org";
  EXPECT_EQ(update_config_url(n), "https://updates.example.org/update-config.json");
  // A given https address keeps its path, and its final slash is not doubled.
  n.update_server = "https://updates.example.org/base/";
  EXPECT_EQ(update_config_url(n), "https://updates.example.org/base/update-config.json");
  // Plain http is refused by giving an empty address, the same result as having no server set.
  n.update_server = "http://updates.example.org";
  EXPECT_EQ(update_config_url(n), "");
  auto from_file = service::NetworkConfig::from_json_text(R"({"update_server":"u.example:8443"})");
  EXPECT_EQ(from_file->update_server, "u.example:8443");
  // The defaults carry the build's server (empty unless the build set one);
  // an override file without a server names none.
  EXPECT_EQ(service::NetworkConfig::defaults()->update_server, VORLENT_BUILT_UPDATE_SERVER);
  EXPECT_EQ(service::NetworkConfig::from_json_text(R"({"pins":{}})")->update_server, "");
}

TEST(UpdaterServer, DeliveredRunWithoutServerSendsNothingAndSaysSo) {
  service::NetworkConfig n;  // no update server, nothing pinned: any request would fail slowly
  ::testing::internal::CaptureStdout();
  auto [needed, cfg] = check_for_update(n, /*frozen=*/true);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(needed);
  EXPECT_FALSE(cfg);
  // Only this phrase is fixed; the rest of the output may change.
  EXPECT_NE(out.find("no update server is configured"), std::string::npos) << out;
}

TEST(UpdaterFolders, DeliveredMarkerAndWriteTest) {
  TempDir dir;
  EXPECT_FALSE(is_frozen(dir.path));
  testing::write_file(dir.path / DELIVERED_MARKER_NAME, "");
  EXPECT_TRUE(is_frozen(dir.path));
  EXPECT_TRUE(check_write_permission(dir.path));
  // The marker must be the single entry left, so the write test has to remove whatever it creates.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  EXPECT_FALSE(check_write_permission(dir.path / "missing"));
  EXPECT_FALSE(is_admin_required(dir.path));
  // A folder that cannot be written counts as needing administrator rights, and a missing one is
  // such a case.
  EXPECT_TRUE(is_admin_required(dir.path / "missing"));
}

TEST(UpdaterFolders, ProtectedFoldersCompareWholeComponents) {
  TempDir dir;
  fs::create_directories(dir.path / "Apps" / "vorlent");
  fs::create_directories(dir.path / "Apps Tools" / "vorlent");
  // Set in lower case while the folder on disk is "Apps", so the first check passes only if case
  // is ignored.
  setenv("ProgramFiles", (dir.path / "apps").c_str(), 1);
  EXPECT_TRUE(is_admin_required(dir.path / "Apps" / "vorlent"));    // case-insensitive
  EXPECT_TRUE(is_admin_required(dir.path / "Apps"));
  // "Apps Tools" starts with the same letters as "Apps", so comparing the paths as plain text
  // would wrongly call it protected.
  EXPECT_FALSE(is_admin_required(dir.path / "Apps Tools" / "vorlent"));
  unsetenv("ProgramFiles");
  // The same folder is free once the variable is gone, which shows that the earlier answer came
  // from the variable and not from the folder's permissions.
  EXPECT_FALSE(is_admin_required(dir.path / "Apps" / "vorlent"));
}

TEST(UpdaterProgress, SizeAndProgressTexts) {
  EXPECT_EQ(format_size(0), "未知大小");
  EXPECT_EQ(format_size(1023), "1023 B");
  EXPECT_EQ(format_size(1536), "1.5 KB");
  // One byte below 1 MB is still shown in KB: 1048575 / 1024 is 1023.999, which rounds to 1024.0.
  EXPECT_EQ(format_size(1048575), "1024.0 KB");
  EXPECT_EQ(format_size(5 * 1048576 + 104858), "5.1 MB");
  EXPECT_EQ(download_progress(50, 200), 25);
  // Percentages are cut, not rounded: 199 of 200 is 99.5 and gives 99, so 100 is not shown before
  // the end.
  EXPECT_EQ(download_progress(199, 200), 99);
  // With no total, each tenth of a megabyte (104857.6 bytes) counts as one percent: 104857 bytes
  // give 0 and 104858 give 1. The value stops at 90, where 100 MB would otherwise give 1000.
  EXPECT_EQ(download_progress(104857, 0), 0);
  EXPECT_EQ(download_progress(104858, 0), 1);
  EXPECT_EQ(download_progress(100LL * 1048576, 0), 90);
  // The received part is cut to whole megabytes, while the total keeps one decimal.
  EXPECT_EQ(download_status(3 * 1048576 + 5, 10 * 1048576), "正在下载更新文件... 3MB / 10.0 MB");
  EXPECT_EQ(download_status(3 * 1048576 + 5, 0), "正在下载更新文件... 已下载 3MB");
}

// Refused are absolute names, a ".." component with either kind of slash, names with no component
// left, and entries whose type bits say link (0120000) or fifo (0010000). Two dots inside a name,
// as in "a..b", are harmless.
TEST(UpdaterArchive, EntryNameTable) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    bool accepted;
  } cases[] = {
      {"../x", 0100644, false},
      {"/etc/x", 0100644, false},
      {"a/../../x", 0100644, false},
      {"a\\..\\x", 0100644, false},
      {"link", 0120777, false},
      {"fifo", 0010644, false},
      {"", 0100644, false},
      {"./", 0040755, false},
      {"bin/x", 0100755, true},
      {"a..b/c", 0100644, true},
      {"./dir//f", 0100644, true},
  };
  for (const auto& c : cases) {
    auto e = platform::check_archive_entry(c.name, true, c.mode);
    EXPECT_EQ(e.problem.empty(), c.accepted) << c.name << ": " << e.problem;
  }
  // The length is given because a plain C string would end at the null byte and be checked as just
  // "a".
  EXPECT_FALSE(platform::check_archive_entry(std::string_view("a\0b", 3), true, 0100644)
                   .problem.empty());
  EXPECT_EQ(platform::check_archive_entry("./dir//f", true, 0100644).components,
            (std::vector<std::string>{"dir", "f"}));
}

// For entries with a Unix mode, the owner and group permissions stay while the special bits and
// world-write go: 0777 becomes 0775 and 0600 is unchanged. Without a Unix mode, files get 0644 and
// names ending in a slash get 0755.
TEST(UpdaterArchive, ModesKeepExecutableDropSpecialBits) {
  struct Case {
    std::uint32_t mode;
    bool unix_mode;
    const char* name;
    unsigned expected;
  } cases[] = {
      {0104755, true, "f", 0755},   // setuid dropped
      {0102775, true, "f", 0775},   // setgid dropped
      {0100777, true, "f", 0775},   // world-write dropped
      {0100600, true, "f", 0600},
      {0, false, "f", 0644},
      {0, false, "d/", 0755},
      {0041777, true, "d", 0775},   // sticky and world-write dropped
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::check_archive_entry(c.name, c.unix_mode, c.mode).mode, c.expected)
        << std::oct << c.mode;
}

// One bad entry refuses the whole archive, even when a good one comes before it.
TEST(UpdaterArchive, RealArchivePlans) {
  TempDir dir;
  struct Case {
    std::vector<ZipItem> items;
    bool accepted;
  } cases[] = {
      {{{"bin/x", "data", 0100755}, {"top.txt", "t"}}, true},
      {{{"bin/x", "data"}, {"../x", "evil"}}, false},
      {{{"bin/x", "data"}, {"lib/link", "/etc/passwd", 0120777}}, false},
      {{{"a/../../x", "evil"}}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto path = dir.path / ("a" + std::to_string(i) + ".zip");
    testing::make_zip(path, cases[i].items);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    // The archive has to open, so that a refusal below comes from plan_archive() and not from
    // libzip.
    ASSERT_TRUE(za) << i;
    std::string error;
    auto plan = platform::plan_archive(za, &error);
    // Closes the archive without writing anything back.
    zip_discard(za);
    EXPECT_EQ(plan.has_value(), cases[i].accepted) << i << ": " << error;
  }
}

}  // namespace
}  // namespace vorlent::desktop
