#pragma once
// A reply body decoded by its Content-Encoding (gzip, deflate, Brotli, or a
// list of them), piece by piece as it arrives. Unlike the transfer library's
// own decoding, it tells whether every stream reached its end: a body that a
// correct frame carries whole may still hold a compressed stream cut short.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::service {

// What the transfers offer as Accept-Encoding: what this decoder reads.
inline constexpr const char* kDecodedEncodings = "gzip, deflate, br";

// One coding of a Content-Encoding value as compared: blanks cut, lower case.
std::string coding_name(std::string_view coding);

class ContentDecoder {
 public:
  // Receives every decoded piece (at most kPieceBytes); false stops decoding.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  // `content_encoding`: the header's value (all its values joined by ", ");
  // empty or "identity" passes the body as it is.
  explicit ContentDecoder(std::string_view content_encoding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // False when a coding is not one of ours (error() names it).
  bool known() const { return unknown_.empty(); }
  // Decodes `size` bytes into `sink`. False on a broken stream, bytes after
  // a stream's end, an unknown coding, or when the sink said stop
  // (stopped() then holds). Nothing is fed after a false.
  bool feed(const char* data, std::size_t size, const Sink& sink);
  // Every stream reached its end (no coding: always). A body that ends
  // before that is a cut one.
  bool complete() const;
  bool stopped() const { return stopped_; }
  bool encoded() const { return !layers_.empty(); }
  const std::string& error() const { return error_; }

  struct Layer;

 private:
  bool feed_from(std::size_t layer, const char* data, std::size_t size, const Sink& sink);

  std::vector<std::unique_ptr<Layer>> layers_;  // the last coding applied first
  std::string unknown_;
  std::string error_;
  bool stopped_ = false;
  bool failed_ = false;
};

}  // namespace vorlent::service
