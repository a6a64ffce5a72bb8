/*
 * Prepares the private folder for download work and a fresh subfolder per job.
 * download_work_folder() creates or adopts the folder, checks it through an open descriptor and
 * returns its path, which make_job_folder() takes as its base. Failures of these steps leave
 * through refuse() as DownloadError.
 */
#include "download/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "download/download_error.h"

namespace vorlent::download {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const fs::path& folder, const std::string& why) {
  throw DownloadError("无法使用临时文件夹 " + folder.string() + ": " + why);
}

}  // namespace

fs::path download_work_folder(const fs::path& temp_root) {
  fs::path folder = temp_root / "bili_download";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) refuse(folder, std::strerror(errno));
  // Opened without following a link, then checked through the descriptor, so
  // the folder checked is the folder kept.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) refuse(folder, errno == ELOOP || errno == ENOTDIR ? "不是文件夹" : std::strerror(errno));
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_uid != ::geteuid()) {
    ::close(fd);
    refuse(folder, "属于其他用户");
  }
  // The mask covers the special bits too: 0755 and 01700 both become 0700.
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  // close() may overwrite errno, so the cause is kept for the message.
  int saved = errno;
  ::close(fd);
  if (!ok) refuse(folder, std::strerror(saved));
  return folder;
}

fs::path download_work_folder() {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (ec) root = "/tmp";
  return download_work_folder(root);
}

fs::path make_job_folder(const fs::path& work_folder) {
  // mkdtemp writes the chosen name over the X's, hence a mutable string.
  std::string tmpl = (work_folder / "job-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) refuse(work_folder, std::strerror(errno));
  return fs::path(tmpl);
}

}  // namespace vorlent::download
