// Which files the program accepts as its web engine module. Nothing here
// makes a view, so no display is needed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/web_pane.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using vorlent::platform::WebEngine;
namespace detail = vorlent::platform::detail;

namespace {

// Reads the kernel's list of what this process has mapped at the moment of the call; a file's path
// found in it shows that the file is loaded.
std::string own_maps() {
  std::ifstream in("/proc/self/maps");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TempDir {
  // Must stay declared before path, which is initialised from it.
  vorlent::testing::TempFolder folder{"web-engine"};
  fs::path path = folder.path();
};

}  // namespace

TEST(WebEngineModule, TheOneBesideTheExecutableIsOpenedAndCarriesTheStamp) {
  const fs::path path = detail::web_engine_path();
  EXPECT_EQ(path.parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(path.filename(), "vorlent-web-engine.so");
  std::string error;
  const WebEngine* engine = detail::open_web_engine(path, error);
  ASSERT_NE(engine, nullptr) << error;
  EXPECT_STREQ(engine->stamp, detail::web_engine_stamp());
  // A returned engine is not enough: the module must still be mapped from this very path.
  EXPECT_NE(own_maps().find(path.string()), std::string::npos);
}

TEST(WebEngineModule, OtherFilesAreRefused) {
  TempDir dir;
  // The real module, but writable by anyone: refused before it is opened.
  const fs::path writable = dir.path / "writable.so";
  fs::copy_file(detail::web_engine_path(), writable);
  // Set by chmod because the umask does not apply to it: under umask 022, a file created with 0666
  // would end up 0644, not writable by others.
  ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
  // A directory by the module's name.
  const fs::path directory = dir.path / "vorlent-web-engine.so";
  fs::create_directories(directory);

  struct Case {
    const char* name;
    fs::path path;
    const char* why;
  };
  const Case cases[] = {
      {"missing", dir.path / "missing.so", "No such file"},
      {"writable by others", writable, "writable by others"},
      {"a directory", directory, "not a regular file"},
      {"another build's module", VORLENT_FOREIGN_WEB_ENGINE, "not the web engine built with this program"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(detail::open_web_engine(c.path, error), nullptr) << c.name;
    // The reason is checked as well as the null, so a case refused on other grounds, such as a
    // copy that was not found, does not pass.
    EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
  }
  // Looked up after the loop, so it catches a copy left mapped by the refused call.
  EXPECT_EQ(own_maps().find(writable.string()), std::string::npos) << "the writable copy was opened";
}
