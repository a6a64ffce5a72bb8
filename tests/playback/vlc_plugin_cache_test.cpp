// The start-up warning about libvlc's missing plugin cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "playback/vlc_plugin_cache.h"
#include "support/temp_folder.h"

using namespace vorlent::playback;
namespace fs = std::filesystem;

TEST(VlcPluginCache, WarnsOnlyWhenTheCacheIsMissingAndNamesTheCommand) {
  const vorlent::testing::TempFolder folder("vlc-cache");
  const fs::path root = folder.path();
  const fs::path plugins = root / "vlc" / "plugins";
  const fs::path generator = root / "vlc" / "vlc-cache-gen";
  // Only the folder is made, with neither cache nor generator, which is the first of the cases.
  fs::create_directories(plugins);

  // No generator: the package that brings it is named.
  EXPECT_EQ(vlc_plugin_cache_warning(plugins, generator),
            "libvlc's plugin cache is missing (" + (plugins / "plugins.dat").string() +
                "), so every first playback loads all of its plugins; make it with: "
                "sudo apt-get install libvlc-bin");
  // The presence of the file is enough to change the advice; it is not made executable. The
  // unnamed stream closes at the end of the statement, so the file is complete before the next
  // call.
  std::ofstream(generator) << "#!/bin/sh\n";
  const std::string with_generator = vlc_plugin_cache_warning(plugins, generator);
  EXPECT_NE(with_generator.find("make it with: sudo " + generator.string() + " " + plugins.string()),
            std::string::npos)
      << with_generator;

  // The content is no real cache: the check looks for the file and does not read it.
  std::ofstream(plugins / "plugins.dat") << "cache";
  EXPECT_EQ(vlc_plugin_cache_warning(plugins, generator), "");
  // A folder that is not there (no libvlc found) gives no warning either.
  EXPECT_EQ(vlc_plugin_cache_warning(root / "absent", generator), "");
  EXPECT_EQ(vlc_plugin_cache_warning(fs::path(), generator), "");
}

TEST(VlcPluginCache, FolderIsTheFirstOfThePluginPathOrBesideLibvlc) {
  const char* old = std::getenv("VLC_PLUGIN_PATH");
  // Copied because the pointer from getenv may no longer hold after setenv.
  const std::string saved = old ? old : "";
  setenv("VLC_PLUGIN_PATH", "/opt/VLC/plugins:/elsewhere", 1);
  // The part before the first colon is taken as it stands, without the folder having to exist.
  EXPECT_EQ(vlc_plugins_folder(), fs::path("/opt/VLC/plugins"));
  unsetenv("VLC_PLUGIN_PATH");
  const fs::path system = vlc_plugins_folder();
  EXPECT_EQ(system.filename(), "plugins");
  EXPECT_EQ(system.parent_path().filename(), "vlc");
  EXPECT_TRUE(fs::is_directory(system)) << system;
  // Needed only if the variable was set; otherwise it is already unset as before.
  if (old) setenv("VLC_PLUGIN_PATH", saved.c_str(), 1);
}
