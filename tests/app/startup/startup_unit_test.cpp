// The start-up pieces that need neither a display nor the network.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/translation.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/tcp_connect.h"
#include "service/network_config.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vorlent::app {
namespace {

namespace fs = std::filesystem;

struct VlcCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  bool complete;
};

class VlcPathTest : public ::testing::TestWithParam<VlcCase> {
 protected:
  void SetUp() override {
    folder_.emplace("vlc");
    root_ = folder_->path();
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* plugins = std::getenv("VLC_PLUGIN_PATH");
    had_plugins_ = plugins != nullptr;
    if (plugins) saved_plugins_ = plugins;
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    if (had_plugins_)
      setenv("VLC_PLUGIN_PATH", saved_plugins_.c_str(), 1);
    else
      unsetenv("VLC_PLUGIN_PATH");
    folder_.reset();
  }
  std::optional<vorlent::testing::TempFolder> folder_;
  fs::path root_;
  std::string saved_path_;
  std::string saved_plugins_;
  bool had_plugins_ = false;
};

TEST_P(VlcPathTest, OnlyACompleteFolderGoesFirst) {
  const VlcCase& c = GetParam();
  for (const auto& d : c.dirs) fs::create_directories(root_ / d);
  for (const auto& f : c.files) std::ofstream(root_ / f) << "x";
  bool result = setup_vlc_path(root_);
  EXPECT_EQ(result, c.complete);
  std::string path = std::getenv("PATH");
  if (c.complete) {
    EXPECT_EQ(path, (root_ / "VLC").string() + ":" + saved_path_);
    EXPECT_STREQ(std::getenv("VLC_PLUGIN_PATH"), (root_ / "VLC" / "plugins").string().c_str());
  } else {
    EXPECT_EQ(path, saved_path_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, VlcPathTest,
    ::testing::Values(
        VlcCase{"NoFolder", {}, {}, false},
        VlcCase{"Empty", {}, {"VLC"}, false},
        VlcCase{"NoPlugins", {"VLC/libvlc.so", "VLC/libvlccore.so"}, {"VLC"}, false},
        VlcCase{"NoCore", {"VLC/libvlc.so"}, {"VLC/plugins"}, false},
        VlcCase{"Complete", {"VLC/libvlc.so", "VLC/libvlccore.so"}, {"VLC/plugins"}, true},
        VlcCase{"Versioned", {"VLC/libvlc.so.5", "VLC/libvlccore.so.9"}, {"VLC/plugins"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkTargetsTest, DefaultsAreThePublicResolverPageAndGuardPort) {
  auto cfg = service::NetworkConfig::defaults();
  EXPECT_EQ(cfg->network_check_dns, "223.5.5.5:53");
  EXPECT_EQ(cfg->network_check_url, "https://www.baidu.com");
  EXPECT_EQ(cfg->single_instance_port, 51234);
}

struct OverrideCase {
  const char* name;
  const char* json;
  std::string dns;
  std::string url;
  int port;
};

class NetworkTargetsOverrideTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(NetworkTargetsOverrideTest, OverrideTakesOnlyLoopbackTargets) {
  const OverrideCase& c = GetParam();
  auto cfg = service::NetworkConfig::from_json_text(c.json);
  EXPECT_EQ(cfg->network_check_dns, c.dns);
  EXPECT_EQ(cfg->network_check_url, c.url);
  EXPECT_EQ(cfg->single_instance_port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NetworkTargetsOverrideTest,
    ::testing::Values(
        OverrideCase{"Loopback",
                     R"({"network_check_dns": "127.0.0.1:5353", "network_check_url": "https://www.bilibili.com/", "single_instance_port": 40001})",
                     "127.0.0.1:5353", "https://www.bilibili.com/", 40001},
        OverrideCase{"PublicResolverRefused", R"({"network_check_dns": "8.8.8.8:53"})",
                     "223.5.5.5:53", "https://www.baidu.com", 51234},
        OverrideCase{"PlainPageRefused", R"({"network_check_url": "http://example.org/"})",
                     "223.5.5.5:53", "https://www.baidu.com", 51234},
        OverrideCase{"PortOutOfRange", R"({"single_instance_port": 70000})", "223.5.5.5:53",
                     "https://www.baidu.com", 51234},
        OverrideCase{"Absent", R"({"pins": {}})", "223.5.5.5:53", "https://www.baidu.com",
                     51234}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkTargetsTest, OverrideKeepsTheOtherMembers) {
  auto cfg = service::NetworkConfig::from_json_text(
      R"({"pins": {"api.bilibili.com": "127.0.0.1:8443", "x.example": "10.0.0.1:1"},
          "ca_file": "/tmp/ca.pem", "single_instance_port": 40002})");
  EXPECT_EQ(cfg->pins.size(), 1u);
  EXPECT_EQ(cfg->ca_file, "/tmp/ca.pem");
  EXPECT_EQ(cfg->single_instance_port, 40002);
}

TEST(SplitHostPortTest, Table) {
  struct Row {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } rows[] = {{"127.0.0.1:53", true, "127.0.0.1", 53},
              {"[::1]:5353", true, "::1", 5353},
              {"localhost:80", true, "localhost", 80},
              {"127.0.0.1", false, "", 0},
              {"127.0.0.1:", false, "", 0},
              {"127.0.0.1:0", false, "", 0},
              {"127.0.0.1:65536", false, "", 0},
              {"127.0.0.1:5x", false, "", 0},
              {"[::1]53", false, "", 0}};
  for (const auto& r : rows) {
    std::string host;
    int port = 0;
    EXPECT_EQ(split_host_port(r.text, &host, &port), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(host, r.host) << r.text;
      EXPECT_EQ(port, r.port) << r.text;
    }
  }
}

// wx's own texts, in its buttons and dialogs, come in the program's language.
TEST(ToolkitTranslationsTest, WxTextsComeInChinese) {
  wxInitializer toolkit;
  ASSERT_TRUE(toolkit.IsOk());
  load_toolkit_translations();
  EXPECT_EQ(wxGetTranslation("Cancel").utf8_string(), "取消");
  EXPECT_EQ(wxGetTranslation("&Yes").utf8_string(), "是(&Y)");
  wxTranslations::Set(nullptr);
}

// The process environment as sorted NAME=value entries.
std::vector<std::string> environment_entries() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  std::sort(out.begin(), out.end());
  return out;
}

struct StartEnvironmentCase {
  const char* name;
  // What the user's session (or launcher) hands the program; nullopt: unset.
  std::vector<std::pair<const char*, std::optional<std::string>>> given;
  // What the program runs with, once prepared.
  std::vector<std::pair<const char*, std::optional<std::string>>> expected;
};

void PrintTo(const StartEnvironmentCase& c, std::ostream* os) { *os << c.name; }

// In a process of its own: the session's variables, the preparation, then
// the toolkit's start without a display, which ends at opening it, after
// wx's own change. Says on standard error what went wrong.
bool start_environment_holds(const StartEnvironmentCase& c) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "GDK_BACKEND"})
    unsetenv(name);
  for (const auto& [name, value] : c.given) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  prepare_start_environment();
  bool ok = true;
  for (const auto& [name, value] : c.expected) {
    const char* now = std::getenv(name);
    if (value ? (!now || *value != now) : now != nullptr) {
      std::cerr << name << " is " << (now ? now : "unset") << ", not "
                << (value ? *value : "unset") << "\n";
      ok = false;
    }
  }
  const std::vector<std::string> prepared = environment_entries();
  wxApp::SetInstance(new wxApp);
  int argc = 1;
  char program[] = "vorlent";
  char* argv[] = {program, nullptr};
  if (wxEntryStart(argc, argv)) wxEntryCleanup();
  // As the toolkit takes the locale: the system's error texts, in Chinese
  // where its catalog is installed, are readable, not question marks.
  std::setlocale(LC_ALL, "");
  const std::string refused = std::strerror(ECONNREFUSED);
  if (refused.find('?') != std::string::npos) {
    std::cerr << "the system's error text reads \"" << refused << "\"\n";
    ok = false;
  }
  for (const std::string& entry : environment_entries()) {
    if (std::binary_search(prepared.begin(), prepared.end(), entry)) continue;
    std::cerr << "the toolkit's start set " << entry.substr(0, entry.find('=')) << "\n";
    ok = false;
  }
  for (const std::string& entry : prepared) {
    if (std::getenv(entry.substr(0, entry.find('=')).c_str())) continue;
    std::cerr << "the toolkit's start unset " << entry.substr(0, entry.find('=')) << "\n";
    ok = false;
  }
  return ok;
}

class StartEnvironmentTest : public ::testing::TestWithParam<StartEnvironmentCase> {};

// glibc's getenv takes no lock, so every change is made before the first
// thread, and the toolkit's start, which comes later while workers run,
// finds nothing left to change. Each case runs in a process of its own,
// which has one thread and an environment nobody else sees.
TEST_P(StartEnvironmentTest, PreparedOnceSoTheToolkitsStartChangesNothing) {
  EXPECT_EXIT(std::_Exit(start_environment_holds(GetParam()) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, StartEnvironmentTest,
    ::testing::Values(
        StartEnvironmentCase{"Utf8Locale",
                             {{"LANG", "C.UTF-8"}, {"G_FILENAME_ENCODING", std::nullopt}},
                             {{"GDK_BACKEND", "x11"},
                              {"G_FILENAME_ENCODING", "UTF-8"},
                              {"LANGUAGE", "zh_CN"},
                              {"LC_MESSAGES", std::nullopt},
                              {"LC_CTYPE", std::nullopt}}},
        // Plain ASCII is no file name encoding: wx takes UTF-8 then.
        StartEnvironmentCase{"PlainCLocale",
                             {{"LANG", std::nullopt}, {"G_FILENAME_ENCODING", std::nullopt}},
                             {{"G_FILENAME_ENCODING", "UTF-8"},
                              {"LC_MESSAGES", "C.UTF-8"},
                              {"LC_CTYPE", "C.UTF-8"}}},
        // LC_ALL outranks LC_CTYPE and LC_MESSAGES, as a terminal or a
        // service may set it.
        StartEnvironmentCase{"PlainCForEverything",
                             {{"LC_ALL", "C"}, {"G_FILENAME_ENCODING", std::nullopt}},
                             {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "zh_CN"}}},
        StartEnvironmentCase{"EncodingOfTheUserKept",
                             {{"G_FILENAME_ENCODING", "ISO-8859-1,UTF-8"}},
                             {{"G_FILENAME_ENCODING", "ISO-8859-1,UTF-8"}}},
        StartEnvironmentCase{"LocaleEncodingResolved",
                             {{"LANG", "C.UTF-8"}, {"G_FILENAME_ENCODING", "@locale"}},
                             {{"G_FILENAME_ENCODING", "UTF-8"}}},
        // A desktop launcher's id, which GDK takes out when it opens the
        // display (it keeps a copy from when it was loaded).
        StartEnvironmentCase{"LaunchersStartupId",
                             {{"DESKTOP_STARTUP_ID", "launcher-1_TIME42"}},
                             {{"DESKTOP_STARTUP_ID", std::nullopt}}},
        StartEnvironmentCase{"BackendOfTheUserReplaced",
                             {{"GDK_BACKEND", "wayland"}},
                             {{"GDK_BACKEND", "x11"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorlent::app
