#pragma once
// A fresh folder under the system temporary folder, removed at the end.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace vorlent::testing {

struct TempDir {
  TempFolder folder{"dl"};
  std::filesystem::path path = folder.path();
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

}  // namespace vorlent::testing
