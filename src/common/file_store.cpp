#include "common/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vorlent {

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead r;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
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
                           mode_t mode) {
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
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
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

void create_private_folder(const std::filesystem::path& folder, mode_t mode, bool tighten) {
  std::error_code ec;
  bool existed = std::filesystem::is_directory(folder, ec);
  if (!existed) {
    std::filesystem::create_directories(folder);  // throws when it cannot
    ::chmod(folder.c_str(), mode);
  } else if (tighten) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0777 & ~mode) != 0)
      ::chmod(folder.c_str(), mode);
  }
}

}  // namespace vorlent
