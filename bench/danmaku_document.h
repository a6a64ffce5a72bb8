/*
 * Builds a synthetic XML document in memory from a fixed-seed generator, so one build yields the
 * same bytes for the same count and timings stay comparable between runs.
 */
#pragma once
// A generated danmaku document laid out as the service sends it (one entry a
// line, indented): mixed modes, sizes, colours and texts over a 40-minute part.
#include <cstdio>
#include <random>
#include <string>

namespace vorlent::bench {

inline std::string generate_danmaku_document(int count) {
  static const char* kTexts[] = {"哈哈哈哈", "666", "前方高能", "awsl", "这个视频太好看了吧",
                                 "233333", "第一", "好耶！", "up主辛苦了 respect",
                                 "弹幕护体弹幕护体弹幕护体"};
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> time(0, 2400);
  std::uniform_int_distribution<int> pick(0, 99);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<i>\n    <chatserver>chat.bilibili.com"
      "</chatserver>\n    <chatid>1</chatid>\n    <mission>0</mission>\n    <maxlimit>" +
      std::to_string(count) + "</maxlimit>\n    <state>0</state>\n    <real_name>0</real_name>\n"
      "    <source>k-v</source>";
  // An estimate of 110 bytes an entry plus the header, so that appending rarely has to move a
  // large string.
  xml.reserve(static_cast<std::size_t>(count) * 110 + 512);
  char p[200];
  for (int i = 0; i < count; ++i) {
    const int r = pick(rng);
    // One draw sets mode, size and colour together: 85 gives mode 5, size 18 and colour 16711680,
    // and any size-36 entry also has that colour.
    const int mode = r < 80 ? 1 : r < 90 ? 5 : r < 98 ? 4 : 7;
    const int size = r % 10 == 0 ? 36 : r % 17 == 0 ? 18 : 25;
    const int colour = r % 5 == 0 ? 16711680 : 16777215;
    // Times are drawn independently, so entries are not in time order. The product is widened
    // first, as int would overflow past i = 271,181.
    std::snprintf(p, sizeof p, "%.5f,%d,%d,%d,%d,0,%08x,%lld", time(rng), mode, size, colour,
                  1584268892 + i, static_cast<unsigned>(rng()),
                  29950852386521095LL + static_cast<long long>(i) * 7919);
    xml += "\n    <d p=\"";
    xml += p;
    xml += "\">";
    xml += kTexts[static_cast<std::size_t>(pick(rng)) % 10];
    xml += "</d>";
  }
  return xml + "\n</i>";
}

}  // namespace vorlent::bench
