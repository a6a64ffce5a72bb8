/*
 * Constructing the home object makes a folder through TempFolder and changes the environment of
 * the whole process, so it has to exist before the code under test looks up its folders; the two
 * helpers move whole files in binary mode.
 */
#pragma once
// Points the per-user folders of the program at a fresh temporary folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace vorlent::testing {

class TempHome {
 public:
  TempHome() : folder_("home"), path_(folder_.path()) {
    setenv("HOME", path_.c_str(), 1);
    unsetenv("APPDATA");
    setenv("XDG_DATA_HOME", (path_ / "xdg").c_str(), 1);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path data() const { return path_ / ".vorlent"; }

 private:
  // Declared before path_, which is initialised from it.
  TempFolder folder_;
  std::filesystem::path path_;
};

inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

}  // namespace vorlent::testing
