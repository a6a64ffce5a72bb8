/*
 * Packs archives from plain descriptions and sets up or reads back the files around them. A test
 * lists its entries as ZipItem values and make_zip writes them out in one call, throwing if libzip
 * refuses. Two maps from snapshot, taken around a step, are equal when that step left the folder's
 * types, modes and contents as they were.
 */
#pragma once
// Real archives made by libzip, with Unix modes, for the replacement cases.
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlent::testing {

struct ZipItem {
  std::string name;
  std::string data;           // a link's target for a link
  std::uint32_t mode = 0100644;  // S_IFREG | 0644; S_IFDIR, S_IFLNK too
  bool unix_mode = true;
};

inline void make_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& item : items) {
    zip_int64_t idx;
    if (S_ISDIR(item.mode) && item.unix_mode) {
      idx = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // With 0 as the last argument libzip neither copies nor frees the bytes. It reads them in
      // zip_close, so the items must stay alive and unchanged until then.
      zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
      idx = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (idx < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(za));
    // Zip keeps a Unix mode in the upper 16 bits of the external attributes: 0100644 becomes
    // 0x81A40000. A DOS entry gets 0 and so carries no mode.
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0,
                                     item.unix_mode ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS,
                                     item.unix_mode ? item.mode << 16 : 0);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& s,
                       std::filesystem::perms perms = std::filesystem::perms(0644)) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
  // Set explicitly because the mode of a newly created file depends on the umask.
  std::filesystem::permissions(p, perms);
}

// Every entry below root: type, mode and content (a link's target), so two
// snapshots compare a folder byte for byte.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    struct stat st;
    // lstat describes a link itself, so a link and a copy of its target give different values.
    lstat(it->path().c_str(), &st);
    std::string rel = it->path().lexically_relative(root).string();
    std::string value = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) value += read_file(it->path());
    if (S_ISLNK(st.st_mode)) value += std::filesystem::read_symlink(it->path()).string();
    out[rel] = value;
  }
  return out;
}

}  // namespace vorlent::testing
