#pragma once
// What the program logs while the object lives (diagnostics go to standard
// output), taken back with take().
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vorlent::testing {

class CapturedLog {
 public:
  CapturedLog() : file_(std::tmpfile()) {
    std::fflush(stdout);
    saved_ = dup(1);
    if (file_) dup2(fileno(file_), 1);
  }
  ~CapturedLog() {
    take();
    if (file_) std::fclose(file_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Everything logged so far; logging goes back to standard output.
  std::string take() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      dup2(saved_, 1);
      close(saved_);
      saved_ = -1;
    }
    return read();
  }
  // Everything logged so far, logging on into the capture.
  std::string read() {
    std::fflush(stdout);
    std::string out;
    if (!file_) return out;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

// How often `part` occurs in `text`.
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace vorlent::testing
