/*
 * Reads and writes whole files, clears away left-over temporary files, hands out a mutex for a
 * path and makes folders with a fixed mode. A write goes to a temporary file first and takes the
 * real name as its last change to the file, so readers see either the old content or the new. The
 * clean-up recognises those temporary files by the same name pattern, so the two must change
 * together. Locking is left to the caller: the read and write functions do not take file_lock
 * themselves.
 */
#include "common/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

namespace vorlent {

namespace {

constexpr std::string_view kTempSuffixChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempSuffixLength = 6;  // mkstemp's XXXXXX

// Taken when the library is loaded, i.e. at the start of the process.
const std::filesystem::file_time_type kProcessStart = std::filesystem::file_time_type::clock::now();

// ".<name>.XXXXXX" with <name> non-empty (and equal to `file_name` if given).
bool is_temp_name(std::string_view name, std::string_view file_name) {
  // The shortest match has 9 characters: a dot, one for the name, a dot and the six of the suffix.
  // In ".a.Ab12Cd" the base is the 9 - 6 - 2 = 1 character from position 1, "a".
  if (name.size() < kTempSuffixLength + 3 || name.front() != '.') return false;
  std::string_view suffix = name.substr(name.size() - kTempSuffixLength);
  if (name[name.size() - kTempSuffixLength - 1] != '.') return false;
  if (suffix.find_first_not_of(kTempSuffixChars) != std::string_view::npos) return false;
  std::string_view base = name.substr(1, name.size() - kTempSuffixLength - 2);
  if (base.empty()) return false;
  return file_name.empty() || base == file_name;
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead r;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // A file that is not there leaves ec clear, whereas a failed look-up sets it. Callers can thus
    // tell a first run from a file they must not take for absent.
    r.status = ec ? ReadStatus::Unreadable : ReadStatus::Missing;
    return r;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.status = ReadStatus::Unreadable;
    return r;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    r.status = ReadStatus::Unreadable;
    return r;
  }
  r.status = ReadStatus::Ok;
  r.content = ss.str();
  return r;
}

bool write_file_atomically(const std::filesystem::path& path, const std::string& content,
                           mode_t mode, bool replace) {
  // The temporary file sits beside the target because a rename or hard link cannot cross file
  // systems.
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  // mkstemp gives the file to its owner alone; fchmod then sets the exact mode, which the umask
  // does not alter.
  bool ok = fchmod(fd, mode) == 0;
  const char* p = content.data();
  size_t left = content.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The content must be on disk before the name points to it, or a crash could leave the new name
  // on an incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && replace && std::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  // A hard link never replaces an existing file; the temporary name goes after.
  if (ok && !replace && ::link(tmpl.c_str(), path.c_str()) != 0) ok = false;
  // After a successful rename the temporary name no longer exists. After a failure, or a hard
  // link, it still does and has to go.
  if (!ok || !replace) ::unlink(tmpl.c_str());
  if (ok) {
    // The rename reaches the disk only with the folder's entry.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file already has its new content under its name here, so a folder that cannot be opened
    // or flushed does not change the result.
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return ok;
}

int remove_stale_temp_files(const std::filesystem::path& folder, std::string_view file_name) {
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // A folder that cannot be opened sets ec, so the loop does not run and the count stays 0. Errors
  // on single files go to fec and skip just that file.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_temp_name(name, file_name)) continue;
    std::error_code fec;
    if (!it->is_regular_file(fec) || fec) continue;
    auto written = std::filesystem::last_write_time(it->path(), fec);
    if (fec || written >= kProcessStart) continue;  // may be a save in progress
    if (std::filesystem::remove(it->path(), fec)) ++removed;
  }
  return removed;
}

std::mutex& file_lock(const std::filesystem::path& path) {
  static std::mutex registry_mutex;
  static std::map<std::filesystem::path, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  // Resolves links and dots so that different spellings of one path share a mutex, even when the
  // file does not exist yet.
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
  if (ec) key = std::filesystem::absolute(path, ec).lexically_normal();
  std::lock_guard lock(registry_mutex);
  // Entries are never erased, so the returned reference stays valid while the map grows. The mutex
  // comes back unlocked; the registry's own lock covers just this look-up.
  auto& m = locks[key];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

void create_private_folder(const std::filesystem::path& folder, mode_t mode, bool tighten) {
  std::error_code ec;
  bool existed = std::filesystem::is_directory(folder, ec);
  if (!existed) {
    // The missing parents are made by us too (~/.local/share of a fresh
    // account): the same mode for each.
    std::filesystem::path made;
    for (const auto& part : std::filesystem::absolute(folder)) {
      made /= part;
      if (std::filesystem::is_directory(made, ec)) continue;
      // EEXIST is let through because another process may have made the folder since the check
      // above. If something other than a folder has the name, a later step or the final check
      // throws.
      if (::mkdir(made.c_str(), mode) == 0) {
        ::chmod(made.c_str(), mode);  // past a umask that takes the owner's bits
      } else if (int err = errno; err != EEXIST) {
        throw std::filesystem::filesystem_error("cannot create the folder", made,
                                                std::error_code(err, std::generic_category()));
      }
    }
    if (!std::filesystem::is_directory(folder, ec))
      throw std::filesystem::filesystem_error("cannot create the folder", folder,
                                              std::make_error_code(std::errc::not_a_directory));
  } else if (tighten) {
    struct stat st {};
    // Tests for permission bits beyond the mode: 0755 against 0700 leaves 0055, so the folder is
    // narrowed. 0500 leaves nothing and stays as it is, since access is never widened here.
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0777 & ~mode) != 0)
      ::chmod(folder.c_str(), mode);
  }
}

}  // namespace vorlent
