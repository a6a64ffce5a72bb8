// Converts a generated danmaku document of 100,000 comments (mixed modes,
// sizes and texts, spread over a 40-minute part) and prints the best and
// median wall time of several runs. Peak memory: run under /usr/bin/time -v.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "playback/danmaku_converter.h"

namespace {

std::string generate_document(int count) {
  static const char* kTexts[] = {"哈哈哈哈", "666", "前方高能", "awsl", "这个视频太好看了吧",
                                 "233333", "第一", "好耶！", "up主辛苦了 respect",
                                 "弹幕护体弹幕护体弹幕护体"};
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> time(0, 2400);
  std::uniform_int_distribution<int> pick(0, 99);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><chatserver>chat.bilibili.com"
                    "</chatserver><chatid>1</chatid><maxlimit>100000</maxlimit>";
  xml.reserve(static_cast<std::size_t>(count) * 110);
  char p[160];
  for (int i = 0; i < count; ++i) {
    const int r = pick(rng);
    const int mode = r < 80 ? 1 : r < 90 ? 5 : r < 98 ? 4 : 7;
    const int size = r % 10 == 0 ? 36 : r % 17 == 0 ? 18 : 25;
    const int colour = r % 5 == 0 ? 16711680 : 16777215;
    std::snprintf(p, sizeof p, "%.5f,%d,%d,%d,1700000000,0,%08x,%d", time(rng), mode, size,
                  colour, static_cast<unsigned>(rng()), 100000000 + i);
    xml += "<d p=\"";
    xml += p;
    xml += "\">";
    xml += kTexts[static_cast<std::size_t>(pick(rng)) % 10];
    xml += "</d>";
  }
  return xml + "</i>";
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  using clock = std::chrono::steady_clock;

  const auto g0 = clock::now();
  const std::string xml = generate_document(count);
  const auto g1 = clock::now();

  std::vector<double> ms;
  std::size_t lines = 0, bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = clock::now();
    const std::string ass = vorlent::playback::convert_xml_to_ass_improved(xml);
    const auto t1 = clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    bytes = ass.size();
    lines = static_cast<std::size_t>(std::count(ass.begin(), ass.end(), '\n'));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("document: %d comments, %zu bytes (generated in %.1f ms)\n", count, xml.size(),
              std::chrono::duration<double, std::milli>(g1 - g0).count());
  std::printf("script: %zu bytes, %zu lines\n", bytes, lines);
  std::printf("convert: best %.1f ms, median %.1f ms over %d runs\n", ms.front(),
              ms[ms.size() / 2], runs);
  return 0;
}
