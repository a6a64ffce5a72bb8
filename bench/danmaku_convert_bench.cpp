// The danmaku converter's benchmark, three ways:
//   danmaku_convert_bench [COUNT [RUNS]]     generated document, repeated in one process
//   danmaku_convert_bench FILE [OUT]         one conversion of a (mapped) file, as the program does it
//                                            (time the whole process: bench/danmaku_bench.py)
//   danmaku_convert_bench --copy FILE OUT    the floor: read the bytes, copy them once, write them
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "danmaku_document.h"
#include "playback/danmaku_converter.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool read_file(const char* path, std::string& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    std::fclose(f);
    return false;
  }
  out.resize(size);
  const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  std::fclose(f);
  return ok;
}

bool write_file(const char* path, const std::string& data) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// The document is mapped, not read: the converter only reads it, so its
// pages are the file's own and no copy of it is made.
int convert_file(const char* in, const char* out) {
  const auto t0 = Clock::now();
  const int fd = ::open(in, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::fprintf(stderr, "cannot read %s\n", in);
    if (fd >= 0) ::close(fd);
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  ::close(fd);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "cannot map %s\n", in);
    return 1;
  }
  std::optional<std::filesystem::path> out_path;
  if (out) out_path = out;
  const std::string ass = vorlent::playback::convert_xml_to_ass_improved(
      std::string_view(static_cast<const char*>(mapped), size), out_path);
  std::printf("convert: %zu bytes to %zu bytes in %.1f ms\n", size, ass.size(), ms_since(t0));
  return 0;
}

int copy_file(const char* in, const char* out) {
  const auto t0 = Clock::now();
  std::string bytes;
  if (!read_file(in, bytes)) {
    std::fprintf(stderr, "cannot read %s\n", in);
    return 1;
  }
  std::string copy(bytes);
  if (!write_file(out, copy)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  std::printf("copy: %zu bytes in %.1f ms\n", copy.size(), ms_since(t0));
  return 0;
}

int repeat_generated(int count, int runs) {
  const auto g0 = Clock::now();
  const std::string xml = vorlent::bench::generate_danmaku_document(count);
  const double generated_ms = ms_since(g0);

  std::vector<double> ms;
  std::size_t lines = 0, bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    const std::string ass = vorlent::playback::convert_xml_to_ass_improved(xml);
    ms.push_back(ms_since(t0));
    bytes = ass.size();
    lines = static_cast<std::size_t>(std::count(ass.begin(), ass.end(), '\n'));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("document: %d comments, %zu bytes (generated in %.1f ms)\n", count, xml.size(),
              generated_ms);
  std::printf("script: %zu bytes, %zu lines\n", bytes, lines);
  std::printf("convert: best %.1f ms, median %.1f ms over %d runs\n", ms.front(),
              ms[ms.size() / 2], runs);
  return 0;
}

bool is_number(const char* s) { return *s && std::strspn(s, "0123456789") == std::strlen(s); }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--copy") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "usage: %s --copy FILE OUT\n", argv[0]);
      return 2;
    }
    return copy_file(argv[2], argv[3]);
  }
  if (argc >= 2 && !is_number(argv[1])) return convert_file(argv[1], argc > 2 ? argv[2] : nullptr);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  return repeat_generated(count, runs);
}
