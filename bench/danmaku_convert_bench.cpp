// The danmaku converter's benchmark, three ways:
//   danmaku_convert_bench [COUNT [RUNS]]     generated document, repeated in one process
//   danmaku_convert_bench FILE [OUT]         one conversion of a (mapped) file, as the program does it
//                                            (time the whole process: bench/danmaku_bench.py)
//   danmaku_convert_bench --copy FILE OUT SIZE
//                                            the floor: the same mapping of the document, every
//                                            byte of it read once, and SIZE bytes (the script's
//                                            size) made from them and written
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

// What any converter of the mapped document into a script of `out_size`
// bytes pays: the mapping, one read of every byte, and the script's bytes
// made and written once.
int copy_file(const char* in, const char* out, std::size_t out_size) {
  const auto t0 = Clock::now();
  const int fd = ::open(in, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
    std::fprintf(stderr, "cannot read %s\n", in);
    if (fd >= 0) ::close(fd);
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "cannot map %s\n", in);
    return 1;
  }
  const auto* bytes = static_cast<const unsigned char*>(mapped);
  std::string script(out_size, '\0');
  // Every input byte is read; the output takes them in turn.
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    sum += bytes[i];
    if (i < out_size) script[i] = static_cast<char>(bytes[i]);
  }
  for (std::size_t i = size; i < out_size; ++i) script[i] = static_cast<char>(bytes[i % size]);
  if (!write_file(out, script)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  std::printf("copy: %zu bytes to %zu bytes in %.1f ms (sum %u)\n", size, script.size(),
              ms_since(t0), sum);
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
    if (argc != 5 || !is_number(argv[4])) {
      std::fprintf(stderr, "usage: %s --copy FILE OUT SIZE\n", argv[0]);
      return 2;
    }
    return copy_file(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  }
  if (argc >= 2 && !is_number(argv[1])) return convert_file(argv[1], argc > 2 ? argv[2] : nullptr);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  return repeat_generated(count, runs);
}
