// The whole program, copied into a program folder of its own and marked as
// delivered: 5 s after start it asks the update server, downloads the
// archive, replaces its folder and starts the new version.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/update_download.h"
#include "desktop/updater.h"
#include "app/startup/loopback_fixtures.h"
#include "support/fake_service.h"
#include "update_server.h"
#include "program_override.h"
#include "zip_maker.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

// Runs the real program as a child process against loopback servers and judges it by what it
// leaves behind: files, exit status and captured output. SetUp lays out a temporary root with the
// program folder and a home. A test calls write_override before start, since the child's
// environment names that file, and then polls with eventually. TearDown ends a child that still
// runs before it removes the folders under it.
extern char** environ;

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class DeliveredProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the gui run's display";
    root_ = vorlent::testing::make_temp_folder("delivered");
    // The program folder is the only entry in apps, so counting the entries there afterwards shows
    // whether the replacement left a second one behind.
    program_ = root_ / "apps" / "vorlent";
    fs::create_directories(program_);
    fs::copy_file(VORLENT_PROGRAM, program_ / TARGET_EXE_NAME);
    testing::write_file(program_ / DELIVERED_MARKER_NAME, "");
    fs::create_directories(root_ / "home");
    service_.with_wbi_keys();
    guard_ = testing::LoopbackListener().port();  // free again once the listener is gone
  }
  void TearDown() override {
    // A result of 0 means the child still runs; its own pid means this call has just reaped it and
    // there is nothing to kill. The blocking wait after SIGKILL keeps the folder from being
    // removed under a live process.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    vorlent::testing::remove_tree(root_);
  }

  void write_override(const std::string& update_server) {
    testing::write_program_override(root_ / "override.json", service_, resolver_, guard_, update_server);
  }

  void start() {
    std::vector<std::string> env;
    // Inherited entries with these three names are dropped first. With two entries of one name the
    // child could take the old one and work in the real home.
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
          entry.rfind("VORLENT_SERVICE_OVERRIDE=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "home" / ".local" / "share").string());
    env.push_back("VORLENT_SERVICE_OVERRIDE=" + (root_ / "override.json").string());
    testing::ChildOptions options;
    options.environment = std::move(env);
    options.output_file = (root_ / "output").string();
    // Ended with the test process, however that ends.
    ASSERT_EQ(testing::start_tied_child({(program_ / TARGET_EXE_NAME).string()}, options, pid_), 0);
  }

  std::string output() const { return read_file(root_ / "output"); }

  // Asks once more after the deadline, so a condition met during the last 50 ms sleep still
  // counts. It does not ask again after a true answer, which lets the condition reap a child with
  // waitpid.
  template <class F>
  static bool eventually(F done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  testing::LoopbackListener resolver_;
  testing::FakeService service_;
  testing::UpdateServer updates_;
  fs::path root_, program_;
  int guard_ = 0;
  pid_t pid_ = -1;
};

TEST_F(DeliveredProgramTest, NewerVersionIsDownloadedInstalledAndStarted) {
  const fs::path record = root_ / "record";
  // A bash script takes the new program's place. Descriptor 3 opens only if something listens on
  // the guard port, so the script notes taken or free below its working directory. The mv makes
  // the record appear with both lines in it; written in place, it could be read half done.
  std::string stand_in =
      "#!/bin/bash\n"
      "if (exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(guard_) +
      ") 2>/dev/null; then g=taken; else g=free; fi\n"
      "printf '%s\\n%s\\n' \"$PWD\" \"$g\" > '" + record.string() + ".tmp'\n"
      "mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
  testing::make_zip(root_ / "made.zip", {{TARGET_EXE_NAME, stand_in, 0100755}, {"new.txt", "new"}});
  std::string archive = read_file(root_ / "made.zip");
  updates_.set_archive(archive);
  updates_.set_config(nlohmann::json({{"version", "9.0.0.0"},
                                      {"download_url", updates_.archive_url()},
                                      {"sha256", file_sha256_hex(root_ / "made.zip")}})
                          .dump());
  write_override("localhost:" + std::to_string(updates_.port()));
  start();

  ASSERT_TRUE(eventually([&] { return fs::exists(record); }, 40)) << output();
  int status = -1;
  ASSERT_TRUE(eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10));
  // The child has been reaped, so its number may be reused; -1 keeps TearDown from touching it.
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  EXPECT_EQ(read_file(record), program_.string() + "\nfree\n") << output();
  EXPECT_EQ(read_file(program_ / "new.txt"), "new");
  EXPECT_EQ(read_file(program_ / TARGET_EXE_NAME), stand_in);
  EXPECT_TRUE(fs::exists(program_ / DELIVERED_MARKER_NAME));  // kept: not in the archive
  EXPECT_FALSE(fs::exists(program_ / TEMP_ZIP_NAME));
  EXPECT_EQ(std::distance(fs::directory_iterator(program_.parent_path()), fs::directory_iterator()),
            1);
  EXPECT_NE(output().find("server offers 9.0.0.0 (newer)"), std::string::npos) << output();
}

TEST_F(DeliveredProgramTest, WithoutUpdateServerItRunsOnAndSaysSo) {
  write_override("");
  start();
  ASSERT_TRUE(eventually([&] { return output().find("no update server is configured") !=
                                      std::string::npos; },
                         30))
      << output();
  EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0);  // still running
  // The server runs in this test too, but its address was not given to the program.
  EXPECT_TRUE(updates_.requests().empty());
}

}  // namespace
}  // namespace vorlent::desktop
