#include "support/temp_folder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace vorlent::testing {

namespace fs = std::filesystem;

namespace {

bool process_lives(long pid) {
  if (pid <= 0) return true;  // never a folder's owner: left alone
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return;
  // A test may have left a folder without write or search permission.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ec);
}

void sweep_stale_temp_folders(const fs::path& root) {
  static const std::regex name("vorlent-[a-z_]+(-[a-z_]+)*-([0-9]{1,9})(-[A-Za-z0-9]+)?");
  std::error_code ec;
  const fs::path dir = root.empty() ? fs::temp_directory_path(ec) : root;
  if (ec) return;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    const std::string file = it->path().filename().string();
    std::smatch m;
    if (!std::regex_match(file, m, name)) continue;
    if (!process_lives(std::stol(m[2].str()))) remove_tree(it->path());
  }
}

fs::path make_temp_folder(const std::string& kind) {
  static std::once_flag swept;
  std::call_once(swept, [] { sweep_stale_temp_folders(); });
  std::string tmpl =
      (fs::temp_directory_path() / ("vorlent-" + kind + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make " + tmpl + ": " + std::strerror(errno));
  return tmpl;
}

TempFolder::TempFolder(const std::string& kind) : path_(make_temp_folder(kind)), owner_(::getpid()) {}

TempFolder::~TempFolder() {
  if (::getpid() == owner_) remove_tree(path_);
}

}  // namespace vorlent::testing
