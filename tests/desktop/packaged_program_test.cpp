// The delivered program as scripts/package makes it: the archive, the
// program unpacked from it into a folder of any name, started against the
// fake service, installed for the user and started again from its desktop
// entry by GLib's launcher; and the update from this version to the next,
// offered over TLS on loopback and taken through the update window by keys.
#include <X11/keysym.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "app/startup/loopback_fixtures.h"
#include "app/startup/x11_windows.h"
#include "desktop/update_download.h"
#include "desktop/update_replace.h"
#include "desktop/updater.h"
#include "platform/desktop_entry.h"
#include "platform/update_installer.h"
#include "support/child_process.h"
#include "support/fake_service.h"
#include "support/held_reply.h"
#include "support/temp_folder.h"
#include "program_override.h"
#include "zip_maker.h"

extern char** environ;

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const std::string kFeedPath = "/x/web-interface/wbi/index/top/feed/rcmd";
const std::string kFirstRows = "main list: first rows shown";

template <class F>
bool eventually(F done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

std::string link_target(const std::string& link) {
  std::error_code ec;
  auto target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.string();
}

// This process's children, started or adopted, whose program `matches`.
std::vector<pid_t> children_running(const std::function<bool(const std::string& exe)>& matches) {
  std::vector<pid_t> found;
  for (const auto& dir : fs::directory_iterator("/proc")) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!matches(link_target(dir.path().string() + "/exe"))) continue;
    std::ifstream in(dir.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

class PackagedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the gui run's display";
    service_.with_wbi_keys();
    service_.on("GET", "api.bilibili.com", kFeedPath,
                testing::Reply::sample("api.bilibili.com" + kFeedPath + ".json"));
    guard_ = testing::LoopbackListener().port();  // free again once the listener is gone
    fs::create_directories(root_ / "home");
    write_override("");
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // A program that a case's program started and this process adopted,
    // left running where the case failed before it took it up.
    const std::string ours = root_.path().string() + "/";
    for (pid_t pid : children_running([&](const std::string& exe) { return exe.rfind(ours, 0) == 0; })) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  void write_override(const std::string& update_server) {
    testing::write_program_override(root_ / "override.json", service_, resolver_, guard_, update_server);
  }

  // What the program's runs see: a home and a data folder of the test's own.
  std::map<std::string, std::string> run_environment() const {
    return {{"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"VORLENT_SERVICE_OVERRIDE", (root_ / "override.json").string()}};
  }

  // The packaging command on a built program folder.
  fs::path package(const fs::path& program_dir, const std::string& name) {
    const fs::path zip = root_ / name;
    testing::ChildOptions options;
    options.output_file = (root_ / "package.out").string();
    auto status = testing::run_child({"/bin/bash", std::string(VORLENT_SOURCE_DIR) + "/scripts/package",
                                      "--program-dir", program_dir.string(), "--output", zip.string()},
                                     options, 240);
    EXPECT_EQ(status, 0) << read_file(root_ / "package.out");
    return zip;
  }

  // Unpacked as a user would, with an unzip of another make than ours.
  void unpack(const fs::path& zip, const fs::path& folder) {
    fs::create_directories(folder);
    testing::ChildOptions options;
    options.output_file = (root_ / "unpack.out").string();
    auto status = testing::run_child(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" -E tar xf \"$3\"", "sh", folder.string(),
         VORLENT_CMAKE, zip.string()},
        options, 120);
    ASSERT_EQ(status, 0) << read_file(root_ / "unpack.out");
  }

  pid_t start(const fs::path& program) {
    std::vector<std::string> env;
    const auto ours = run_environment();
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (ours.count(entry.substr(0, entry.find('=')))) continue;
      env.push_back(entry);
    }
    for (const auto& [name, value] : ours) env.push_back(name + "=" + value);
    testing::ChildOptions options;
    options.environment = std::move(env);
    options.output_file = (root_ / "output").string();
    pid_t pid = -1;
    EXPECT_EQ(testing::start_tied_child({program.string()}, options, pid), 0);
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  // Started from its desktop entry by GLib's launcher, as the desktops
  // start programs, with its output to `output`.
  pid_t launch(const fs::path& entry, const fs::path& output) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) {
      ADD_FAILURE() << "GLib refuses the entry " << read_file(entry);
      return -1;
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& [name, value] : run_environment())
      g_app_launch_context_setenv(context, name.c_str(), value.c_str());
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    GPid pid = 0;
    GError* error = nullptr;
    static pid_t parent;
    parent = ::getpid();
    auto tie = [](gpointer) { testing::end_with_parent(parent, SIGKILL); };
    auto on_pid = [](GDesktopAppInfo*, GPid p, gpointer data) { *static_cast<GPid*>(data) = p; };
    g_desktop_app_info_launch_uris_as_manager_with_fds(info, nullptr, context,
                                                       G_SPAWN_DO_NOT_REAP_CHILD, tie, nullptr,
                                                       on_pid, &pid, -1, fd, fd, &error);
    ::close(fd);
    g_object_unref(context);
    g_object_unref(info);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return -1;
    }
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  std::string output(const fs::path& file = {}) const {
    return read_file(file.empty() ? root_ / "output" : file);
  }

  // `text` in the output after position `from`; npos while it is not.
  std::size_t found_after(const std::string& text, std::size_t from,
                          const fs::path& file = {}) const {
    std::string out = output(file);
    return from > out.size() ? std::string::npos : out.find(text, from);
  }

  static std::optional<int> wait_exit(pid_t pid, double seconds) {
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds))
      return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  testing::TempFolder root_{"packaged"};
  testing::LoopbackListener resolver_;
  testing::FakeService service_;
  int guard_ = 0;
  std::vector<pid_t> started_;
};

// The archive is the program folder, every entry of it one that the
// updater lays down as it is.
TEST_F(PackagedProgramTest, ArchiveIsTheProgramFolderAsTheUpdaterLaysItDown) {
  const fs::path zip = package(VORLENT_PROGRAM_DIR, "vorlent.zip");
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(za, nullptr) << "error " << err;
  std::string why;
  auto plan = platform::plan_archive(za, &why);
  ASSERT_TRUE(plan.has_value()) << why;
  std::map<std::string, unsigned> modes;
  for (const auto& entry : *plan) {
    std::string name;
    for (const auto& c : entry.components) name += (name.empty() ? "" : "/") + c;
    modes[name] = entry.folder ? 0 : entry.mode;
  }
  zip_discard(za);
  const std::map<std::string, unsigned> expected = {
      {"vorlent", 0755},           {"vorlent-web-engine.so", 0644}, {".vorlent-delivered", 0644},
      {"vorlent.desktop.in", 0644}, {"vorlent.svg", 0644},          {"update.txt", 0644},
      {"sounds", 0},               {"sounds/SentMsg.wav", 0644},    {"sounds/RecvMsg.wav", 0644}};
  EXPECT_EQ(modes, expected);

  const fs::path folder = root_ / "unpacked";
  unpack(zip, folder);
  const fs::path built = VORLENT_PROGRAM_DIR;
  EXPECT_EQ(read_file(folder / "vorlent"), read_file(built / "vorlent"));
  EXPECT_EQ(read_file(folder / "vorlent-web-engine.so"), read_file(built / "vorlent-web-engine.so"));
  EXPECT_EQ(read_file(folder / DELIVERED_MARKER_NAME), "");
  const fs::path packaging = fs::path(VORLENT_SOURCE_DIR) / "packaging";
  for (const char* name : {"vorlent.desktop.in", "vorlent.svg", "update.txt"})
    EXPECT_EQ(read_file(folder / name), read_file(packaging / name)) << name;
  for (const char* name : {"SentMsg.wav", "RecvMsg.wav"}) {
    std::string wav = read_file(folder / "sounds" / name);
    ASSERT_GT(wav.size(), 44u) << name;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
  }
  EXPECT_NE(read_file(folder / "sounds/SentMsg.wav"), read_file(folder / "sounds/RecvMsg.wav"));

  // A folder without the module is refused, and no archive is left.
  const fs::path half = root_ / "half";
  fs::create_directories(half);
  fs::copy_file(built / "vorlent", half / "vorlent");
  testing::ChildOptions options;
  options.output_file = (root_ / "refused.out").string();
  auto status = testing::run_child({"/bin/bash", std::string(VORLENT_SOURCE_DIR) + "/scripts/package",
                                    "--program-dir", half.string(), "--output",
                                    (root_ / "half.zip").string()},
                                   options, 60);
  EXPECT_EQ(status, 1);
  EXPECT_NE(read_file(root_ / "refused.out").find("no web engine module"), std::string::npos)
      << read_file(root_ / "refused.out");
  EXPECT_FALSE(fs::exists(root_ / "half.zip"));
}

// Unpacked into a folder of any name, it runs: the first rows come, it puts
// itself into the user's desktop, and the desktop's launcher starts it from
// there in its own folder.
TEST_F(PackagedProgramTest, UnpackedAnywhereItRunsAndStartsFromItsDesktopEntry) {
  const fs::path zip = package(VORLENT_PROGRAM_DIR, "vorlent.zip");
  const fs::path folder = root_ / "下载" / "my apps" / "Vorlent $1 'x'";
  unpack(zip, folder);
  const fs::path entry = root_ / "data" / "applications" / platform::kDesktopEntryFileName;
  const fs::path icon = root_ / "data/icons/hicolor/scalable/apps" / platform::kDesktopIconFileName;

  pid_t first = start(folder / "vorlent");
  ASSERT_TRUE(eventually([&] { return found_after(kFirstRows, 0) != std::string::npos; }, 60))
      << output();
  ASSERT_TRUE(eventually(
      [&] { return found_after("desktop entry installed: " + entry.string(), 0) != std::string::npos; },
      30))
      << output();
  EXPECT_EQ(read_file(icon), read_file(folder / "vorlent.svg"));
  testing::ChildOptions options;
  options.output_file = (root_ / "validate.out").string();
  EXPECT_EQ(testing::run_child({"/usr/bin/desktop-file-validate", entry.string()}, options, 60), 0)
      << read_file(root_ / "validate.out") << read_file(entry);
  EXPECT_EQ(read_file(root_ / "validate.out"), "");
  ::kill(first, SIGTERM);
  EXPECT_EQ(wait_exit(first, 30), 0) << output();

  const fs::path launched_output = root_ / "launched";
  pid_t launched = launch(entry, launched_output);
  ASSERT_GT(launched, 0);
  ASSERT_TRUE(eventually(
      [&] { return found_after(kFirstRows, 0, launched_output) != std::string::npos; }, 60))
      << output(launched_output);
  EXPECT_EQ(link_target("/proc/" + std::to_string(launched) + "/exe"), (folder / "vorlent").string());
  EXPECT_EQ(link_target("/proc/" + std::to_string(launched) + "/cwd"), folder.string());
  EXPECT_TRUE(eventually(
      [&] { return found_after("desktop entry up to date", 0, launched_output) != std::string::npos; },
      30))
      << output(launched_output);
  ::kill(launched, SIGTERM);
  EXPECT_EQ(wait_exit(launched, 30), 0) << output(launched_output);
}

// The process of `program` that this test adopted once its parent ended.
pid_t adopted_child(const fs::path& program) {
  for (pid_t pid : children_running([&](const std::string& exe) { return exe == program.string(); }))
    return pid;
  return -1;
}

// The delivered program of this version finds the next one on the update
// server, the window takes the keys without leaving the update, and the
// next version replaces the folder and runs from it.
TEST_F(PackagedProgramTest, NextVersionIsOfferedDownloadedInstalledAndRun) {
  // The next version is started by the first; it becomes this process's
  // child when the first ends, so that the test can end it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path this_zip = package(VORLENT_PROGRAM_DIR, "vorlent-this.zip");
  const fs::path next_zip = package(VORLENT_NEXT_PROGRAM_DIR, "vorlent-next.zip");
  const fs::path folder = root_ / "apps" / "Vorlent 程序";
  unpack(this_zip, folder);

  const std::string base = "https://localhost:" + std::to_string(service_.port());
  testing::HeldReply archive(testing::Reply::text(read_file(next_zip), "application/zip"),
                             std::chrono::seconds(60));
  service_.on("GET", "*", "/files/vorlent-next.zip", archive.handler());
  service_.on("GET", "*", "/update-config.json",
              testing::Reply::json({{"version", VORLENT_NEXT_VERSION},
                                    {"download_url", base + "/files/vorlent-next.zip"},
                                    {"sha256", file_sha256_hex(next_zip)}}));
  write_override("localhost:" + std::to_string(service_.port()));

  pid_t first = start(folder / "vorlent");
  const std::string first_start = std::string("Vorlent ") + APP_VERSION + " starts";
  ASSERT_TRUE(eventually([&] { return found_after(first_start, 0) != std::string::npos; }, 60))
      << output();
  ASSERT_TRUE(eventually([] { return testing::find_window("Vorlent更新").viewable; }, 60))
      << output();
  ASSERT_TRUE(eventually([&] { return archive.asked() == 1; }, 30)) << output();
  const testing::XWindow window = testing::find_window("Vorlent更新");

  // A window manager's close request only says how to leave.
  ASSERT_TRUE(testing::send_close_request(window.id));
  ASSERT_TRUE(eventually([] { return testing::find_window("提示").viewable; }, 30)) << output();
  ASSERT_TRUE(testing::send_return_key(testing::find_window("提示").id));
  ASSERT_TRUE(eventually([] { return !testing::find_window("提示").viewable; }, 30));
  // 取消 asks first; No, preselected, goes on with the update.
  ASSERT_TRUE(testing::send_key(window.id, XK_space));
  ASSERT_TRUE(eventually([] { return testing::find_window("取消更新").viewable; }, 30)) << output();
  ASSERT_TRUE(testing::send_return_key(testing::find_window("取消更新").id));
  ASSERT_TRUE(eventually([] { return !testing::find_window("取消更新").viewable; }, 30));
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the program ended: " << output();

  archive.release();
  // The first program ends once the next runs from the same folder; a
  // failure would hold it with its box.
  std::optional<int> first_status;
  ASSERT_TRUE(eventually(
      [&] {
        first_status = wait_exit(first, 0);
        return first_status || testing::find_window(kUpdateFailedTitle).viewable;
      },
      120))
      << output();
  ASSERT_EQ(first_status, 0) << output();
  // The first ends once the next is started, before the next says so.
  std::size_t next_start = std::string::npos;
  ASSERT_TRUE(eventually(
      [&] {
        next_start = found_after(std::string("Vorlent ") + VORLENT_NEXT_VERSION + " starts", 0);
        return next_start != std::string::npos;
      },
      60))
      << output();
  pid_t next = -1;
  ASSERT_TRUE(eventually([&] { return (next = adopted_child(folder / "vorlent")) > 0; }, 30))
      << output();
  started_.push_back(next);
  EXPECT_EQ(link_target("/proc/" + std::to_string(next) + "/cwd"), folder.string());
  ASSERT_TRUE(eventually([&] { return found_after(kFirstRows, next_start) != std::string::npos; }, 60))
      << output();
  // Its own check compares the offer with its own version.
  EXPECT_TRUE(eventually(
      [&] {
        return found_after(std::string("server offers ") + VORLENT_NEXT_VERSION + " (not newer)",
                           next_start) != std::string::npos;
      },
      60))
      << output();
  EXPECT_TRUE(eventually([&] { return found_after("desktop entry up to date", next_start) != std::string::npos; }, 30))
      << output();

  EXPECT_EQ(read_file(folder / "vorlent"), read_file(fs::path(VORLENT_NEXT_PROGRAM_DIR) / "vorlent"));
  EXPECT_TRUE(fs::exists(folder / DELIVERED_MARKER_NAME));
  EXPECT_FALSE(fs::exists(folder / TEMP_ZIP_NAME));
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(folder.parent_path()))
    beside.insert(e.path().filename().string());
  EXPECT_EQ(beside, std::set<std::string>{folder.filename().string()});
  EXPECT_EQ(archive.asked(), 1);

  ::kill(next, SIGTERM);
  EXPECT_EQ(wait_exit(next, 30), 0) << output();
}

}  // namespace
}  // namespace vorlent::desktop
