/*
 * Tests how a title becomes a file name, with unsafe characters turned into underscores and the
 * result cut to 200 bytes between UTF-8 characters.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "download/file_names.h"
#include "temp_dir.h"

using vorlent::download::sanitize_filename;

namespace {

std::string repeat(const std::string& unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Counts the bytes that are not UTF-8 continuation bytes, whose top two bits are 10. 弹 has one
// lead byte and two continuation bytes, so it counts once.
size_t code_points(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

TEST(SanitizeFilename, Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a/b:c?d", "a_b_c_d"},
      {"<>:\"/\\|?*", "_________"},
      {"", ""},
      {"  名字 . con ", "  名字 . con "},  // blanks, dots, device names stay
      {"tab\there\nline\x01\x7f", "tab_here_line__"},
      {"c1\xc2\x85x", "c1_x"},                // U+0085 is a control character too
      {repeat("a", 250), repeat("a", 200)},
      {repeat("a", 200), repeat("a", 200)},
      // 199 bytes and a 4-byte character: the character would pass 200 bytes.
      {repeat("a", 199) + "\xF0\x9F\x98\x80" + "b", repeat("a", 199)},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.in), c.out) << c.in;
}

TEST(SanitizeFilename, CjkTitleWithTheLongestWorkSuffixFitsAFileName) {
  std::string title = repeat("弹", 250);  // 750 bytes of UTF-8
  std::string name = sanitize_filename(title);
  EXPECT_LE(name.size(), 200u);
  // 66 characters of 3 bytes make 198; a 67th would need 201.
  EXPECT_EQ(code_points(name), 66u);     // cut on a code-point boundary
  EXPECT_EQ(name, repeat("弹", 66));

  std::string longest = name + "_video_temp.mp4.tmp";
  // 198 bytes and the 19 of the suffix make 217, within the 255 that common Linux file systems
  // allow for one name.
  ASSERT_LE(longest.size(), 255u);
  vorlent::testing::TempDir dir;
  int fd = ::open((dir.path / longest).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(fd, 0) << "the name must be accepted by the file system";
  if (fd >= 0) ::close(fd);
}
