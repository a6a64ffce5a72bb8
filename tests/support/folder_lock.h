#pragma once
// The lock that tells a live temporary folder from one whose maker is gone:
// the maker holds an flock on the file "<folder>.lock" beside the folder for
// its life (beside it, so that the folder holds only what its users put
// there). The kernel lets go of the lock when the last process holding it
// ends, however it ends, and the lock is seen from every PID namespace on
// the same file system, where a process id in the folder's name says
// nothing. Header only: the fuzz harnesses hold it too
// (tests/support/folder_lock.sh is the scripts' side).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace vorlent::testing {

inline std::filesystem::path folder_lock_path(const std::filesystem::path& folder) {
  return folder.string() + ".lock";
}

// Takes the lock of a folder this process just made; the descriptor holds it
// (-1 on failure, errno set). The file is locked under another name first,
// so that its name never shows a lock nobody holds.
inline int hold_folder_lock(const std::filesystem::path& folder) {
  const std::string lock = folder_lock_path(folder).string();
  const std::string fresh = lock + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), lock.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// When the folder's maker is known to be gone (its lock file is there and
// nobody holds the lock), the descriptor of that lock, now held by the
// caller; -1 otherwise, a folder without the file included.
inline int take_abandoned_folder_lock(const std::filesystem::path& folder) {
  const std::string lock = folder_lock_path(folder).string();
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat held, named;
  // Still the file of that name once locked: not one a new maker put there
  // meanwhile.
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::lstat(lock.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vorlent::testing
