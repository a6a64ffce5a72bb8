// The tests' temporary folders: gone with the process that made them, and
// swept by the next one when that process was killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/temp_folder.h"
#include "support/test_tls.h"

namespace fs = std::filesystem;
using vorlent::testing::TempFolder;

namespace {

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

int exit_code_of(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(TempFolders, OnlyFoldersOfEndedProcessesAreSwept) {
  const TempFolder root("sweep");
  const std::string ended = std::to_string(ended_process());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool folder;
    bool swept;
  } cases[] = {
      {"vorlent-tls-" + ended, true, true},  // as the certificate's folder was named before
      {"vorlent-dl-" + ended + "-a1B2c3", true, true},
      {"vorlent-web-engine-" + ended, true, true},
      {"vorlent-home-" + ended + "-0", true, true},
      {"vorlent-dl-" + alive + "-a1B2c3", true, false},
      {"vorlent-dl-Ab1cD2", true, false},  // no process in the name
      {"vorlent-" + ended, true, false},
      {"other-" + ended, true, false},
      {"vorlent-picture-" + ended, false, false},  // a file, not a folder
  };
  for (const auto& c : cases) {
    const fs::path p = root / c.name;
    if (!c.folder) {
      std::ofstream(p) << "x";
      continue;
    }
    fs::create_directories(p / "sub");
    std::ofstream(p / "sub" / "a.m4a") << "x";
    ::chmod((p / "sub").c_str(), 0500);  // a test may leave a folder read-only
  }
  vorlent::testing::sweep_stale_temp_folders(root.path());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root / c.name), !c.swept) << c.name;
}

TEST(TempFolders, GoWithTheirOwnerAndNotWithAForkedChild) {
  auto folder = std::make_unique<TempFolder>("owner");
  const fs::path path = folder->path();
  EXPECT_EQ(path.filename().string().rfind("vorlent-owner-" + std::to_string(::getpid()) + "-", 0), 0u)
      << path;
  fs::create_directories(path / "sub");
  std::ofstream(path / "sub" / "f") << "x";
  ::chmod((path / "sub").c_str(), 0500);
  const pid_t child = ::fork();
  if (child == 0) {
    folder.reset();
    ::_exit(0);
  }
  ASSERT_EQ(exit_code_of(child), 0);
  EXPECT_TRUE(fs::exists(path / "sub" / "f")) << "a child leaves its parent's folder alone";
  folder.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempFolders, TheCertificatesFolderGoesWhenItsProcessEnds) {
  const TempFolder root("tls-end");
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TMPDIR", root.path().c_str(), 1);
    const bool made = fs::exists(vorlent::testing::test_tls().cert_file) &&
                      fs::path(vorlent::testing::test_tls().cert_file).parent_path().parent_path() ==
                          root.path();
    std::exit(made ? 0 : 3);  // as a test program ends, failed cases or not
  }
  ASSERT_EQ(exit_code_of(child), 0) << "the certificate was made in the temporary folder";
  std::string left;
  for (const auto& e : fs::recursive_directory_iterator(root.path())) left += e.path().string() + " ";
  EXPECT_EQ(left, "");
}
