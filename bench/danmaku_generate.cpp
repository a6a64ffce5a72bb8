// Writes the generated danmaku document (default 100,000 comments) to a file,
// for whole-process runs of the converter benchmark.
#include <cstdio>
#include <cstdlib>

#include "danmaku_document.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.xml [COUNT]\n", argv[0]);
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string xml = vorlent::bench::generate_danmaku_document(count);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(xml.data(), 1, xml.size(), f) != xml.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%d comments, %zu bytes written to %s\n", count, xml.size(), argv[1]);
  return 0;
}
