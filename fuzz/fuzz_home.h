#pragma once
// A private home folder for harnesses that read the program's own files, so
// a fuzzing run never touches the user's.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vorlent::fuzzing {

inline const std::filesystem::path& fuzz_home() {
  static const std::filesystem::path home = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlent-fuzz-XXXXXX").string();
    std::filesystem::path p = ::mkdtemp(tmpl.data());
    ::setenv("HOME", p.c_str(), 1);
    ::unsetenv("APPDATA");
    ::setenv("XDG_DATA_HOME", (p / "xdg").c_str(), 1);
    std::filesystem::create_directories(p / ".vorlent");
    std::filesystem::create_directories(p / "xdg" / "vorlent");
    return p;
  }();
  return home;
}

inline void put_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vorlent::fuzzing
