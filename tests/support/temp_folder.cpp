#include "support/temp_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "support/folder_lock.h"

namespace vorlent::testing {

namespace fs = std::filesystem;

namespace {

// The locks of this process's folders, by path.
std::mutex g_locks_mutex;
std::map<std::string, int>& held_locks() {
  static auto* locks = new std::map<std::string, int>;  // never destroyed: exit may still remove
  return *locks;
}

void release_lock_of(const fs::path& path) {
  std::lock_guard lock(g_locks_mutex);
  auto it = held_locks().find(path.string());
  if (it == held_locks().end()) return;
  ::unlink(folder_lock_path(path).c_str());
  ::close(it->second);
  held_locks().erase(it);
}

void remove_all_of(const fs::path& path) {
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

}  // namespace

void remove_tree(const fs::path& path) {
  remove_all_of(path);
  // Held until the folder is gone: a sweep in between would take it for abandoned.
  release_lock_of(path);
}

void sweep_stale_temp_folders(const fs::path& root) {
  static const std::regex name("vorlent-[a-z_]+(-[a-z_]+)*-([0-9]{1,9})(-[A-Za-z0-9]+)?");
  std::error_code ec;
  const fs::path dir = root.empty() ? fs::temp_directory_path(ec) : root;
  if (ec) return;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_symlink(ignored)) continue;
    std::string file = it->path().filename().string();
    const bool folder = it->is_directory(ignored);
    // A lock file whose folder is gone: its maker was killed while removing it.
    const bool lock_alone = !folder && file.size() > 5 && file.ends_with(".lock") &&
                            !fs::exists(dir / file.substr(0, file.size() - 5), ignored);
    if (!folder && !lock_alone) continue;
    if (lock_alone) file.resize(file.size() - 5);
    if (!std::regex_match(file, name)) continue;
    // The process id in the name is no proof: the maker may live in another
    // PID namespace. Only a free lock is.
    const fs::path owned = dir / file;
    const int lock = take_abandoned_folder_lock(owned);
    if (lock < 0) continue;
    if (folder) remove_all_of(owned);
    ::unlink(folder_lock_path(owned).c_str());
    ::close(lock);
  }
}

fs::path make_temp_folder(const std::string& kind) {
  static std::once_flag swept;
  std::call_once(swept, [] { sweep_stale_temp_folders(); });
  std::string tmpl =
      (fs::temp_directory_path() / ("vorlent-" + kind + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make " + tmpl + ": " + std::strerror(errno));
  const int lock = hold_folder_lock(tmpl);
  if (lock < 0) {
    const int error = errno;
    remove_all_of(tmpl);
    throw std::runtime_error("cannot lock " + tmpl + ": " + std::strerror(error));
  }
  std::lock_guard guard(g_locks_mutex);
  held_locks()[tmpl] = lock;
  return tmpl;
}

TempFolder::TempFolder(const std::string& kind) : path_(make_temp_folder(kind)), owner_(::getpid()) {}

TempFolder::~TempFolder() {
  if (::getpid() == owner_) remove_tree(path_);
}

}  // namespace vorlent::testing
