#pragma once
// Temporary folders of the tests, named vorlent-<kind>-<pid>-XXXXXX. Each is
// removed by the process that made it, which holds a lock beside it for its
// life (support/folder_lock.h); a folder whose lock is free (its maker was
// killed) is removed by the next test process that makes one. A folder of
// that name without the lock is never removed by another process.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vorlent::testing {

// Removes the vorlent-<kind>-<pid>[-<suffix>] folders of `root` (the system
// temporary folder by default) whose maker is known to be gone (the lock
// file is there and nobody holds its lock), and their lock files.
void sweep_stale_temp_folders(const std::filesystem::path& root = {});

// A fresh 0700 folder vorlent-<kind>-<pid>-XXXXXX in the system temporary
// folder, its lock held until remove_tree removes it or the process ends;
// the first call of a process sweeps the stale ones first.
std::filesystem::path make_temp_folder(const std::string& kind);

// Removes a folder and everything in it, read-only subfolders too; the lock
// of a folder of make_temp_folder goes with it.
void remove_tree(const std::filesystem::path& path);

// A folder of make_temp_folder, removed with this object. Only the process
// that made it removes it: a forked child that exits leaves it alone.
class TempFolder {
 public:
  explicit TempFolder(const std::string& kind);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  pid_t owner_;
};

// The path of one file `name` in a TempFolder of its own, for a test that
// needs a single file (an override, a picture). The file is not made here:
// some are written by the program under test. It goes with the folder.
class TempFile {
 public:
  TempFile(const std::string& kind, const std::string& name) : folder_(kind), path_(folder_ / name) {}

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
};

}  // namespace vorlent::testing
