// The body decoder on its own: whole streams in any piece size, streams cut
// anywhere, bytes after the end, and a sink that says stop; and a reply's
// body read from its headers: several of them, identity, case, the cap.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "service/content_decoder.h"
#include "support/fake_service.h"

namespace vorlent::testing {
namespace {

using service::BodyDecoder;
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

TEST(ContentCodings, EveryHeaderInOrderWithIdentityNamingNone) {
  const struct {
    Headers headers;
    std::vector<std::string> codings;
  } cases[] = {
      {{}, {}},
      {{{"Content-Type", "gzip"}}, {}},
      {{{"Content-Encoding", "identity"}, {"Content-Encoding", "gzip"}}, {"gzip"}},
      {{{"Content-Encoding", "gzip"}, {"content-encoding", " Identity "}}, {"gzip"}},
      {{{"CONTENT-ENCODING", "GZIP"}, {"Content-Length", "9"}, {"Content-Encoding", "BR"}},
       {"gzip", "br"}},
      {{{"Content-Encoding", "identity, Deflate ,,\tbr"}}, {"deflate", "br"}},
  };
  for (const auto& c : cases) EXPECT_EQ(service::content_codings(c.headers), c.codings);
}

struct BodyResult {
  bool whole = false;
  BodyDecoder::Failure failure = BodyDecoder::Failure::None;
  std::string out;
  std::string error;
};

BodyResult read_body(const Headers& headers, const std::string& in, std::size_t piece,
                     BodyDecoder::Options options = {}) {
  BodyResult r;
  BodyDecoder d(headers, options, [&](const char* p, std::size_t n) {
    r.out.append(p, n);
    return true;
  });
  bool fed = true;
  for (std::size_t at = 0; at < in.size() && fed; at += piece)
    fed = d.feed(in.data() + at, std::min(piece, in.size() - at));
  r.whole = fed && d.finish();
  r.failure = d.failure();
  r.error = d.error();
  return r;
}

Headers content_encoding(std::initializer_list<const char*> values) {
  Headers h{{"Content-Type", "text/xml"}};
  for (const char* v : values) h.emplace_back("Content-Encoding", v);
  return h;
}

TEST(BodyDecoder, ReadsABodyByAllItsHeaders) {
  using F = BodyDecoder::Failure;
  const std::string body = sample_body();
  const std::string gz = encode(body, E::Gzip);
  const std::string two_members = encode("first ", E::Gzip) + encode("second", E::Gzip);
  BodyDecoder::Options sniffing;
  sniffing.unlabelled_gzip = true;
  const struct {
    const char* name;
    Headers headers;
    std::string in;
    F failure;
    std::string out;  // when whole
    BodyDecoder::Options options = {};
  } cases[] = {
      {"identity, then gzip", content_encoding({"identity", "gzip"}), gz, F::None, body},
      {"gzip, then identity", content_encoding({"gzip", "identity"}), gz, F::None, body},
      {"upper case", {{"CONTENT-ENCODING", "GZIP"}}, gz, F::None, body},
      {"gzip, then br in two headers", content_encoding({"gzip", "br"}),
       encode(gz, E::Brotli), F::None, body},
      {"br, then gzip, undone in the other order", content_encoding({"br", "gzip"}),
       encode(gz, E::Brotli), F::Undecodable, ""},
      {"a list with identity inside", content_encoding({" Identity , DEFLATE "}),
       encode(body, E::RawDeflate), F::None, body},
      {"two gzip members", content_encoding({"gzip"}), two_members, F::None, "first second"},
      {"bytes after a gzip member", content_encoding({"identity", "gzip"}), gz + "tail",
       F::Undecodable, ""},
      {"a gzip member, then zeros", content_encoding({"gzip"}), gz + std::string(8, '\0'),
       F::Undecodable, ""},
      {"a cut gzip member", content_encoding({"gzip"}), gz.substr(0, gz.size() - 4), F::Cut, ""},
      {"gzip labelled deflate", content_encoding({"deflate"}), gz, F::None, body},
      {"an unknown coding after identity", content_encoding({"identity", "compress"}), body,
       F::Undecodable, ""},
      {"no coding named", content_encoding({"identity"}), gz, F::None, gz},
      {"unlabelled gzip", {}, gz, F::None, body, sniffing},
      {"unlabelled gzip members", {}, two_members, F::None, "first second", sniffing},
      {"unlabelled gzip with bytes after it", {}, gz + "tail", F::Undecodable, "", sniffing},
      {"unlabelled plain text", {}, body, F::None, body, sniffing},
      {"a labelled body is not sniffed", content_encoding({"br"}), gz, F::Undecodable, "",
       sniffing},
      {"one byte, shorter than the magic", {}, "\x1f", F::None, "\x1f", sniffing},
      {"no byte under a coding", content_encoding({"gzip"}), "", F::None, ""},
  };
  for (const auto& c : cases) {
    // One byte at a time also splits the gzip magic.
    for (std::size_t piece : {std::size_t{1}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      BodyResult r = read_body(c.headers, c.in, piece, c.options);
      EXPECT_EQ(r.failure, c.failure) << r.error;
      EXPECT_EQ(r.whole, c.failure == F::None);
      EXPECT_EQ(r.error.empty(), c.failure == F::None);
      if (r.whole) {
        EXPECT_TRUE(r.out == c.out);
      }
    }
  }
}

TEST(BodyDecoder, HoldsTheCapAsReceivedAndAsDecoded) {
  using F = BodyDecoder::Failure;
  BodyDecoder::Options cap;
  cap.max_bytes = 1 << 20;
  const std::string under(cap.max_bytes, 'x');
  BodyResult exact = read_body({}, under, 4096, cap);
  EXPECT_TRUE(exact.whole && exact.out == under);
  EXPECT_EQ(read_body({}, under + "x", 4096, cap).failure, F::TooLarge);
  // 64 MiB of zeros in some 64 KiB: stopped soon after the cap.
  const std::string bomb = encode(std::string(64 << 20, '\0'), E::Gzip);
  BodyResult big = read_body(content_encoding({"gzip"}), bomb, bomb.size(), cap);
  EXPECT_EQ(big.failure, F::TooLarge);
  EXPECT_LE(big.out.size(), cap.max_bytes);
  EXPECT_FALSE(big.error.empty());

  // The sink's own stop is no failure of the body's.
  BodyDecoder stopping(content_encoding({"gzip"}), {}, [](const char*, std::size_t) { return false; });
  EXPECT_FALSE(stopping.feed(bomb.data(), bomb.size()));
  EXPECT_EQ(stopping.failure(), F::Stopped);
  EXPECT_TRUE(stopping.error().empty());
  EXPECT_FALSE(stopping.finish());
}

}  // namespace
}  // namespace vorlent::testing
