// The body decoder on its own: whole streams in any piece size, streams cut
// anywhere, bytes after the end, and a sink that says stop.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "service/content_decoder.h"
#include "support/fake_service.h"

namespace vorlent::testing {
namespace {

using service::ContentDecoder;
using E = Reply::Encoding;

std::string sample_body() {
  std::mt19937 gen(3);
  std::string s;
  // Text that compresses, then bytes that do not.
  for (int i = 0; i < 100000; ++i) s += "弹幕 danmaku "[i % 14];
  for (int i = 0; i < 100000; ++i) s += static_cast<char>(gen());
  return s;
}

struct Result {
  bool fed = true;
  bool complete = false;
  std::string out;
  std::string error;
};

Result decode(const std::string& coding, const std::string& in, std::size_t piece) {
  ContentDecoder d(coding);
  Result r;
  for (std::size_t at = 0; at < in.size() && r.fed; at += piece)
    r.fed = d.feed(in.data() + at, std::min(piece, in.size() - at), [&](const char* p, std::size_t n) {
      EXPECT_LE(n, ContentDecoder::kPieceBytes);
      r.out.append(p, n);
      return true;
    });
  r.complete = d.complete();
  r.error = d.error();
  return r;
}

const E kEncodings[] = {E::Gzip, E::Zlib, E::RawDeflate, E::Brotli};

TEST(ContentDecoder, WholeStreamsInAnyPieceSizeAreCompleteAndExact) {
  const std::string body = sample_body();
  for (E e : kEncodings) {
    const std::string enc = encode(body, e);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, enc.size()}) {
      SCOPED_TRACE(std::string(encoding_name(e)) + " in pieces of " + std::to_string(piece));
      Result r = decode(encoding_name(e), enc, piece);
      EXPECT_TRUE(r.fed) << r.error;
      EXPECT_TRUE(r.complete);
      EXPECT_TRUE(r.out == body);
    }
  }
  // No coding, or only identity: passed as it is, and always complete.
  for (const char* none : {"", "identity", " Identity "}) {
    Result r = decode(none, body, 4096);
    EXPECT_TRUE(r.fed && r.complete && r.out == body) << none;
  }
}

TEST(ContentDecoder, AStreamCutAnywhereIsNeverComplete) {
  const std::string body = sample_body();
  for (E e : kEncodings) {
    const std::string enc = encode(body, e);
    for (std::size_t keep : {std::size_t{1}, std::size_t{2}, std::size_t{10}, enc.size() / 2,
                             enc.size() - 8, enc.size() - 1}) {
      SCOPED_TRACE(std::string(encoding_name(e)) + " keeping " + std::to_string(keep));
      // Also where only the trailing check is missing and every byte came out.
      Result r = decode(encoding_name(e), enc.substr(0, keep), 4096);
      EXPECT_FALSE(r.complete);
      EXPECT_TRUE(r.fed) << r.error;
      EXPECT_LE(r.out.size(), body.size());
    }
  }
}

TEST(ContentDecoder, BrokenStreamsAndUnknownCodingsAreErrors) {
  const std::string body = sample_body();
  struct Case {
    const char* name;
    std::string coding;
    std::string in;
  };
  std::string bad_check = encode(body, E::Gzip);
  bad_check[bad_check.size() - 8] ^= 0x55;  // the CRC-32 of the member
  const Case cases[] = {
      {"bytes after a deflate stream", "deflate", encode(body, E::Zlib) + "tail"},
      {"bytes after a Brotli stream", "br", encode(body, E::Brotli) + "tail"},
      {"garbage after a gzip member", "gzip", encode(body, E::Gzip) + "not a member"},
      {"gzip that is not gzip", "gzip", body},
      {"a gzip member whose check fails", "gzip", bad_check},
      {"gzip where Brotli is named", "br", encode(body, E::Gzip)},
      {"an unknown coding", "zstd", body},
      {"an unknown coding in a list", "gzip, compress", encode(body, E::Gzip)},
      {"too many codings", "identity, gzip, gzip, gzip, gzip, gzip", body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = decode(c.coding, c.in, 65536);
    EXPECT_FALSE(r.fed);
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(ContentDecoder, GzipMembersInARowAndStackedCodingsDecodeWhole) {
  Result members = decode("gzip", encode("first ", E::Gzip) + encode("second", E::Gzip), 3);
  EXPECT_TRUE(members.fed && members.complete);
  EXPECT_EQ(members.out, "first second");
  // "gzip, br": gzip was applied first, so Brotli is undone first.
  const std::string body = sample_body();
  Result stacked = decode("gzip, br", encode(encode(body, E::Gzip), E::Brotli), 1000);
  EXPECT_TRUE(stacked.fed && stacked.complete) << stacked.error;
  EXPECT_TRUE(stacked.out == body);
  Result cut = decode("x-gzip", encode("first ", E::Gzip) + encode("second", E::Gzip).substr(0, 12), 3);
  EXPECT_FALSE(cut.complete);
}

TEST(ContentDecoder, ASinkThatSaysStopEndsDecodingWithoutAnError) {
  // A bomb: 64 MiB of zeros; the sink stops after the first piece.
  const std::string bomb = encode(std::string(64 << 20, '\0'), E::Gzip);
  ContentDecoder d("gzip");
  std::size_t pieces = 0;
  EXPECT_FALSE(d.feed(bomb.data(), bomb.size(), [&](const char*, std::size_t) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);
  EXPECT_TRUE(d.stopped());
  EXPECT_TRUE(d.error().empty());
  EXPECT_FALSE(d.complete());
}

}  // namespace
}  // namespace vorlent::testing
