// The update server as a setting of the build: this program compiles the
// network settings with VORLENT_UPDATE_SERVER set, as a packaging build does,
// and links them ahead of the service library's own copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop/updater.h"
#include "service/network_config.h"
#include "support/temp_folder.h"

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;

struct OverrideFile {
  vorlent::testing::TempFile file{"update-setting", "override.json"};
  fs::path path = file.path();
  explicit OverrideFile(const std::string& text) {
    std::ofstream(path) << text;
    ::setenv("VORLENT_SERVICE_OVERRIDE", path.c_str(), 1);
  }
  ~OverrideFile() {
    ::unsetenv("VORLENT_SERVICE_OVERRIDE");
  }
};

TEST(UpdateServerSetting, TheBuildsServerIsTheDefaultAndAnOverrideReplacesIt) {
  EXPECT_EQ(service::NetworkConfig::defaults()->update_server, "updates.example.test");
  ::unsetenv("VORLENT_SERVICE_OVERRIDE");
  auto delivered = service::NetworkConfig::from_environment();
  EXPECT_EQ(update_config_url(*delivered), "https://updates.example.test/update-config.json");

  {
    OverrideFile file(R"({"update_server":"localhost:8443"})");
    EXPECT_EQ(update_config_url(*service::NetworkConfig::from_environment()),
              "https://localhost:8443/update-config.json");
  }
  // An override without a server turns the check off: a run against fakes
  // never asks the real server.
  OverrideFile without(R"({"pins":{}})");
  EXPECT_EQ(service::NetworkConfig::from_environment()->update_server, "");
}

}  // namespace
}  // namespace vorlent::desktop
