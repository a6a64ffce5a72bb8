/*
 * Finds the folder libvlc takes its plugins from and words a warning, with a command to run, when
 * plugins.dat is not in it.
 */
#include "playback/vlc_plugin_cache.h"

#include <cstdlib>

#include "platform/lazy/lazy_library.h"

namespace vorlent::playback {

namespace {

// Where libvlc itself lives; its plugins and tools sit in vlc/ beside it.
std::filesystem::path libvlc_folder() {
  const std::string file = platform::vlc_library().file();
  if (file.empty()) return {};
  std::error_code ec;
  // Links are resolved first, so the parent is the real file's folder; a path that cannot be
  // resolved gives an empty one instead of throwing.
  auto path = std::filesystem::canonical(file, ec);
  return ec ? std::filesystem::path() : path.parent_path();
}

}  // namespace

std::filesystem::path vlc_plugins_folder() {
  if (const char* env = std::getenv("VLC_PLUGIN_PATH"); env && *env) {
    std::string first(env);
    // "/a:/b" gives "/a", and a value without a colon is kept whole. ":/b" gives an empty first
    // entry, which falls through to the library's own folder.
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return first;
  }
  auto lib = libvlc_folder();
  return lib.empty() ? lib : lib / "vlc" / "plugins";
}

std::string vlc_plugin_cache_warning(const std::filesystem::path& plugins_folder,
                                     const std::filesystem::path& cache_generator) {
  std::error_code ec;
  // With no plugin folder to look in, nothing can be said about its cache, so there is no warning.
  if (plugins_folder.empty() || !std::filesystem::is_directory(plugins_folder, ec)) return {};
  if (std::filesystem::exists(plugins_folder / "plugins.dat", ec)) return {};
  std::string text = "libvlc's plugin cache is missing (" + (plugins_folder / "plugins.dat").string() +
                     "), so every first playback loads all of its plugins; make it with: ";
  if (!cache_generator.empty() && std::filesystem::exists(cache_generator, ec))
    text += "sudo " + cache_generator.string() + " " + plugins_folder.string();
  else
    text += "sudo apt-get install libvlc-bin";
  return text;
}

std::string vlc_plugin_cache_warning() {
  auto lib = libvlc_folder();
  return vlc_plugin_cache_warning(vlc_plugins_folder(),
                                  lib.empty() ? lib : lib / "vlc" / "vlc-cache-gen");
}

}  // namespace vorlent::playback
