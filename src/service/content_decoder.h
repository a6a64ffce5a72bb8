#pragma once
// A reply body decoded by its Content-Encoding (gzip, deflate, Brotli, or a
// list of them), piece by piece as it arrives. Unlike the transfer library's
// own decoding, it tells whether every stream reached its end: a body that a
// correct frame carries whole may still hold a compressed stream cut short.
// Transfers read a body through BodyDecoder, which takes the reply's headers.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/params.h"

namespace vorlent::service {

// What the transfers offer as Accept-Encoding: what this decoder reads.
inline constexpr const char* kDecodedEncodings = "gzip, deflate, br";

// The codings a reply's headers name, in the order they were applied: every
// Content-Encoding header in turn, each a comma list; "identity" names none.
std::vector<std::string> content_codings(const Headers& headers);

class ContentDecoder {
 public:
  // Receives every decoded piece (at most kPieceBytes); false stops decoding.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  // `content_encoding`: the header's value (all its values joined by ", ");
  // empty or "identity" passes the body as it is.
  explicit ContentDecoder(std::string_view content_encoding);
  // The codings as content_codings() gives them.
  explicit ContentDecoder(const std::vector<std::string>& codings);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Decodes `size` bytes into `sink`. False on a broken stream, bytes after
  // a stream's end, an unknown coding, or when the sink said stop
  // (stopped() then holds). Nothing is fed after a false.
  bool feed(const char* data, std::size_t size, const Sink& sink);
  // Every stream reached its end (no coding: always). A body that ends
  // before that is a cut one.
  bool complete() const;
  bool stopped() const { return stopped_; }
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

// A reply's body decoded by its headers, as every transfer of the program
// reads one: the codings of all its Content-Encoding headers undone, no more
// than `max_bytes` received or decoded, and whole only when every stream
// reached its end. Decoded pieces go to the sink given at the start.
class BodyDecoder {
 public:
  struct Options {
    std::size_t max_bytes = 0;  // 0: no cap
    // Where the headers name no coding, a body that begins as gzip does is
    // read as gzip: the comment host sends such bodies without a label.
    bool unlabelled_gzip = false;
  };
  enum class Failure {
    None,
    Stopped,      // the sink said stop
    TooLarge,     // over max_bytes, as received or as decoded
    Undecodable,  // a broken stream, bytes after its end, an unknown coding
    Cut,          // the body ended before a stream did
  };

  BodyDecoder(const Headers& reply_headers, Options options, ContentDecoder::Sink sink);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // False once the body failed (failure() says how); nothing is fed after it.
  bool feed(const char* data, std::size_t size);
  // The body ended: true when it came whole. A body without a byte is whole
  // (the reply to a HEAD, a 204 or a 304 carries none whatever it names).
  bool finish();
  Failure failure() const { return failure_; }
  // The failure as a text of the transfer layer; empty for None and Stopped.
  std::string error() const;

 private:
  bool fail(Failure why);
  bool pass(const char* data, std::size_t size);

  Options options_;
  ContentDecoder::Sink sink_;
  std::unique_ptr<ContentDecoder> decoder_;  // none while the first bytes still decide
  std::string head_;
  std::size_t received_ = 0;
  std::size_t decoded_ = 0;
  Failure failure_ = Failure::None;
};

}  // namespace vorlent::service
