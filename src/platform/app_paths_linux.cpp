/*
 * Resolves the per-user folders from environment variables, counting an empty variable as unset,
 * and the program's own folder from the /proc link to the running executable.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/app_paths.h"

namespace vorlent::platform {

namespace {
std::filesystem::path env_path(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}
}  // namespace

std::filesystem::path home_dir() {
  auto h = env_path("HOME");
  return h.empty() ? std::filesystem::current_path() : h;
}

std::filesystem::path user_data_dir() {
  auto x = env_path("XDG_DATA_HOME");
  // The base directory rules ignore a relative value.
  if (!x.empty() && x.is_absolute()) return x;
  // With both variables unset and /work as the current folder, this gives /work/.local/share.
  return home_dir() / ".local" / "share";
}

std::filesystem::path app_data_dir() {
  auto a = env_path("APPDATA");
  return a.empty() ? home_dir() : a;
}

std::filesystem::path temp_dir() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    auto t = env_path(name);
    if (!t.empty()) return t;
  }
  return "/tmp";
}

std::filesystem::path program_dir() {
  std::error_code ec;
  // A target of /opt/x/bin/prog yields /opt/x/bin. The error_code overload keeps a failed read
  // from throwing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace vorlent::platform
