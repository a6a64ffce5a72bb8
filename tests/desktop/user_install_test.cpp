// Only the delivered program (the marker beside it) puts itself into the
// user's desktop; a program started from a build tree leaves it alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/updater.h"
#include "desktop/user_install.h"
#include "support/temp_folder.h"
#include "zip_maker.h"

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;

TEST(UserInstall, OnlyTheDeliveredProgramInstallsItself) {
  vorlent::testing::TempFolder root("user-install");
  const fs::path folder = root / "Vorlent";
  const fs::path packaging = fs::path(VORLENT_SOURCE_DIR) / "packaging";
  testing::write_file(folder / TARGET_EXE_NAME, "#!/bin/sh\n", fs::perms(0755));
  fs::copy_file(packaging / platform::kDesktopEntryTemplateName,
                folder / platform::kDesktopEntryTemplateName);
  fs::copy_file(packaging / platform::kDesktopIconFileName, folder / platform::kDesktopIconFileName);
  const fs::path data = root / "data";

  EXPECT_FALSE(install_for_user_if_delivered(folder, data).has_value());
  EXPECT_FALSE(fs::exists(data)) << "a build tree's program wrote to the desktop";

  testing::write_file(folder / DELIVERED_MARKER_NAME, "");
  auto installed = install_for_user_if_delivered(folder, data);
  ASSERT_TRUE(installed.has_value());
  EXPECT_TRUE(installed->ok) << installed->error;
  EXPECT_TRUE(fs::is_regular_file(data / "applications" / platform::kDesktopEntryFileName));
}

}  // namespace
}  // namespace vorlent::desktop
