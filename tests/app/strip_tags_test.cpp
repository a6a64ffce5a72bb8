/*
 * Checks strip_tags against a table of inputs: an unclosed bracket or one spanning a line break
 * stays, as does unmatched ">".
 */
#include <gtest/gtest.h>

#include "lists/text_rules.h"

TEST(StripTags, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"<em class=\"keyword\">原神</em>攻略", "原神攻略"},
      {"a < b and c > d", "a  d"},
      {"no closing <tag", "no closing <tag"},
      {"<a\nb>kept", "<a\nb>kept"},
      {"", ""},
      {"<<x>>", ">"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(vorlent::lists::strip_tags(in), out) << in;
}
