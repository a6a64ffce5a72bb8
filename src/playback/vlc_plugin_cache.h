#pragma once
// libvlc's plugin cache (plugins.dat in its plugin folder). Without it every
// libvlc instance loads all of its few hundred plugins to learn what they do.
#include <filesystem>
#include <string>

namespace vorlent::playback {

// The folder libvlc takes its plugins from: the first of VLC_PLUGIN_PATH
// when set, else vlc/plugins beside the libvlc library. Empty when unknown.
std::filesystem::path vlc_plugins_folder();

// One warning line with the command that makes the cache, or empty when the
// cache is there. `cache_generator` is libvlc's vlc-cache-gen (in the
// libvlc-bin package); when it is absent, installing that package is named.
std::string vlc_plugin_cache_warning(const std::filesystem::path& plugins_folder,
                                     const std::filesystem::path& cache_generator);
// The same for this system's libvlc.
std::string vlc_plugin_cache_warning();

}  // namespace vorlent::playback
