// Well-formed UTF-8: how long the sequence at a place is, how many bytes one
// replacement stands for where there is none, and the whole-string check and
// repair built on it.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorlent;

// Each row holds the bytes and the two answers wanted at offset 0. Exactly one of `length` and
// `bad` is nonzero in a row, so a new row describes either a sequence or a gap.
TEST(Utf8, SequencesAndWhatOneReplacementStandsFor) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t length;  // of the sequence at 0; 0 for none
    std::size_t bad;     // the bytes one replacement stands for, when none
  };
  // `\xE5\xA5` could still begin a three-byte sequence, so one replacement covers both bytes. In
  // `\xED\xA0\x80` the second byte can't follow that lead, so the replacement covers the lead
  // alone.
  const Case cases[] = {
      {"ASCII", "a", 1, 0},
      {"a NUL", std::string(1, '\0'), 1, 0},
      {"two bytes, the least", "\xC2\x80", 2, 0},
      {"two bytes, the most", "\xDF\xBF", 2, 0},
      {"three bytes", "\xE4\xB8\xBB", 3, 0},
      {"three bytes, the least", "\xE0\xA0\x80", 3, 0},
      {"below the surrogates", "\xED\x9F\xBF", 3, 0},
      {"above the surrogates", "\xEE\x80\x80", 3, 0},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 0},
      {"followed by more", "\xC2\xA9x", 2, 0},
      {"a stray continuation byte", "\x80", 0, 1},
      {"an overlong lead", "\xC0\xAF", 0, 1},
      {"the other overlong lead", "\xC1\xBF", 0, 1},
      {"a lead past U+10FFFF", "\xF5\x80\x80\x80", 0, 1},
      {"a byte never used", "\xFF", 0, 1},
      {"an overlong three bytes", "\xE0\x80\xAF", 0, 1},
      {"an overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 1},
      {"a surrogate", "\xED\xA0\x80", 0, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
      {"two bytes cut short at the end", "\xC2", 0, 1},
      {"three bytes cut short at the end", "\xE5\xA5", 0, 2},
      {"four bytes cut short at the end", "\xF0\x9F\x98", 0, 3},
      {"three bytes cut short by ASCII", "\xE5\xA5x", 0, 2},
      {"four bytes cut short by a lead", "\xF0\x9F\xE4\xB8\xBB", 0, 2},
  };
  for (const auto& c : cases) {
    // Set to 0 again for each row, so a count left by the row before can't pass for this one's.
    std::size_t bad = 0;
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0, &bad), c.length) << c.name;
    EXPECT_EQ(bad, c.bad) << c.name;
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.length) << c.name << ", no count asked";
    // The valid rows are cut to their sequence, so `\xC2\xA9x` is checked as two bytes. The others
    // are checked whole.
    EXPECT_EQ(is_valid_utf8(c.bytes.substr(0, c.length ? c.length : c.bytes.size())), c.length != 0) << c.name;
  }
  // At a place within the string, not only its start.
  EXPECT_EQ(utf8_sequence_length("ab\xE4\xB8\xBB", 2), 3u);
  // Offset 1 is inside the character, on a continuation byte, so no sequence starts there.
  EXPECT_EQ(utf8_sequence_length("\xE4\xB8\xBB", 1), 0u);
}

TEST(Utf8, WholeStringsCheckedAndRepaired) {
  // U+FFFD, the replacement character, in its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string bytes, repaired;
  };
  // `\xE0\x80\xAF` needs three replacements, as the lead fails alone and leaves two stray
  // continuation bytes. `\xE5\xA5` needs only one.
  const Case cases[] = {
      {"empty", "", ""},
      {"valid, of every length", "a\xC2\xA9\xE4\xB8\xBB\xF0\x9F\x98\x80", "a\xC2\xA9\xE4\xB8\xBB\xF0\x9F\x98\x80"},
      {"a stray continuation byte between", "主\x80播", "主" + r + "播"},
      {"bytes that never begin a sequence", "\xC0\xC1\xF5\xFF好", r + r + r + r + "好"},
      {"cut short at the end", "主播\xE5\xA5", "主播" + r},
      {"cut short before another", "\xE5\xA5主", r + "主"},
      {"an overlong form", "\xE0\x80\xAF.", r + r + r + "."},
      {"a surrogate", "\xED\xA0\x80x", r + r + r + "x"},
      {"a replacement character itself", r, r},
  };
  for (const auto& c : cases) {
    // A row counts as valid exactly when repair should leave it unchanged, so validity has no
    // column of its own.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired) << c.name;
    EXPECT_EQ(repaired_utf8(c.bytes), c.repaired) << c.name;
    EXPECT_TRUE(is_valid_utf8(repaired_utf8(c.bytes))) << c.name;
  }
}
