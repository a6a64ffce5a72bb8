#pragma once
// A private home folder for harnesses that read the program's own files, so
// a fuzzing run never touches the user's.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "support/folder_lock.h"

namespace vorlent::fuzzing {

// Named and locked as the tests' folders are, so that a test run sweeps it
// away once the harness was killed; otherwise it goes at exit.
class FuzzHome {
 public:
  FuzzHome() : owner_(::getpid()) {
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        ("vorlent-fuzz-" + std::to_string(owner_) + "-XXXXXX"))
                           .string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    // Held for the harness's life; the kernel lets go of it at the end.
    if (vorlent::testing::hold_folder_lock(path_) < 0) std::abort();
    ::setenv("HOME", path_.c_str(), 1);
    ::unsetenv("APPDATA");
    ::setenv("XDG_DATA_HOME", (path_ / "xdg").c_str(), 1);
    std::filesystem::create_directories(path_ / ".vorlent");
    std::filesystem::create_directories(path_ / "xdg" / "vorlent");
  }
  ~FuzzHome() {
    std::error_code ec;
    if (::getpid() != owner_) return;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::remove(vorlent::testing::folder_lock_path(path_), ec);
  }
  FuzzHome(const FuzzHome&) = delete;
  FuzzHome& operator=(const FuzzHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  pid_t owner_;
  std::filesystem::path path_;
};

inline const std::filesystem::path& fuzz_home() {
  static const FuzzHome home;
  return home.path();
}

inline void put_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vorlent::fuzzing
