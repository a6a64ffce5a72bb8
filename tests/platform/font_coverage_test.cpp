// What the installed fonts can draw, against Debian's font files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/font_coverage.h"

namespace vorlent::platform {
namespace {

namespace fs = std::filesystem;

// Where Debian's packages put them (scripts/install-deps installs all three).
const fs::path kLatin = "/usr/share/fonts/truetype/dejavu";
const fs::path kChinese = "/usr/share/fonts/opentype/noto";
const fs::path kEmoji = "/usr/share/fonts/truetype/noto";

// Looks for the whole install command, so a package merely mentioned does not count. The match is
// on a substring: a warning naming a longer package that begins with the same letters would pass
// too.
bool names(const std::vector<std::string>& warnings, const std::string& package) {
  for (const auto& w : warnings)
    if (w.find("sudo apt-get install " + package) != std::string::npos) return true;
  return false;
}

TEST(FontCoverage, EachKindOfTextWithoutAFontIsSaidWithThePackageThatDrawsIt) {
  // Checked first and fatally, since a folder that is not there would look like a missing font in
  // the cases below.
  for (const auto& folder : {kLatin, kChinese, kEmoji})
    ASSERT_TRUE(fs::is_directory(folder)) << folder << ": run scripts/install-deps";
  struct Case {
    const char* name;
    std::vector<fs::path> folders;
    bool chinese_missing;
    bool emoji_missing;
  } cases[] = {
      {"no fonts", {}, true, true},
      {"Latin only", {kLatin}, true, true},
      {"Latin and Chinese", {kLatin, kChinese}, false, true},
      {"Latin and emoji", {kLatin, kEmoji}, true, false},
      {"all three", {kLatin, kChinese, kEmoji}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto warnings = missing_font_warnings(c.folders);
    EXPECT_EQ(names(warnings, "fonts-noto-cjk"), c.chinese_missing);
    EXPECT_EQ(names(warnings, "fonts-noto-color-emoji"), c.emoji_missing);
    // The flags count as 1 or 0, so "Latin only" must give exactly two warnings and "all three"
    // none. This catches a repeated or unexpected warning that the two checks above would let
    // through.
    EXPECT_EQ(warnings.size(), size_t{c.chinese_missing} + size_t{c.emoji_missing});
    for (const auto& w : warnings) EXPECT_NE(w.find("empty boxes"), std::string::npos) << w;
  }
}

}  // namespace
}  // namespace vorlent::platform
