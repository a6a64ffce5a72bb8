// A reply body as a server may send it: the first byte names the coding,
// the second the size of the pieces it arrives in, the rest is the body.
// Whatever comes, decoding stays within its pieces and a stream that the
// decoder calls complete came with every coding's end. The same body read
// from a reply's headers keeps to its cap and names every failure.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/content_decoder.h"

namespace {

// Decoding stops once this much came out; a bomb is the sink's to refuse.
constexpr std::size_t kMostOut = 4u << 20;
const char* const kCodings[] = {"gzip", "deflate", "br", "gzip, br", "deflate, gzip", "identity"};
// Content-Encoding headers as replies bring them.
const vorlent::service::Headers kReplyHeaders[] = {
    {},
    {{"Content-Encoding", "gzip"}},
    {{"content-encoding", " Deflate "}},
    {{"Content-Encoding", "identity"}, {"CONTENT-ENCODING", "GZIP"}},
    {{"Content-Encoding", "br"}, {"Content-Encoding", "identity"}},
    {{"Content-Encoding", "gzip"}, {"Content-Encoding", "br, identity"}},
    {{"Content-Encoding", "x-gzip,,deflate"}},
    {{"Content-Encoding", "compress"}},
};
constexpr std::size_t kCaps[] = {0, 1, 4096, 1u << 20};

void read_reply(const std::uint8_t* data, std::size_t size) {
  const auto& headers = kReplyHeaders[data[0] % (sizeof kReplyHeaders / sizeof kReplyHeaders[0])];
  vorlent::service::BodyDecoder::Options options;
  options.max_bytes = kCaps[data[0] / 8 % 4];
  options.unlabelled_gzip = data[0] & 0x80;
  const std::size_t piece = 1 + data[1] % 64 * 97;
  const char* body = reinterpret_cast<const char*>(data + 2);
  const std::size_t length = size - 2;

  std::size_t out = 0;
  vorlent::service::BodyDecoder decoder(headers, options, [&](const char*, std::size_t n) {
    out += n;
    return out < kMostOut;
  });
  bool fed = true;
  for (std::size_t at = 0; at < length && fed; at += piece)
    fed = decoder.feed(body + at, std::min(piece, length - at));
  bool whole = fed && decoder.finish();
  using Failure = vorlent::service::BodyDecoder::Failure;
  const Failure failure = decoder.failure();
  if (whole != (failure == Failure::None)) std::abort();
  if (options.max_bytes && out > options.max_bytes) std::abort();
  if (options.max_bytes && length > options.max_bytes && whole) std::abort();
  if (decoder.error().empty() != (failure == Failure::None || failure == Failure::Stopped))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  read_reply(data, size);
  const char* coding = kCodings[data[0] % (sizeof kCodings / sizeof kCodings[0])];
  const std::size_t piece = 1 + data[1] % 64 * 97;
  const char* body = reinterpret_cast<const char*>(data + 2);
  const std::size_t length = size - 2;

  vorlent::service::ContentDecoder decoder(coding);
  std::size_t out = 0;
  bool fed = true;
  for (std::size_t at = 0; at < length && fed; at += piece) {
    fed = decoder.feed(body + at, std::min(piece, length - at), [&](const char*, std::size_t n) {
      if (n == 0 || n > vorlent::service::ContentDecoder::kPieceBytes) std::abort();
      out += n;
      return out < kMostOut;
    });
  }
  if (!fed && !decoder.stopped() && decoder.error().empty()) std::abort();
  if (decoder.complete() && (!fed || decoder.stopped())) std::abort();

  // The body as the decoder's own coding of gzip: it comes back whole and
  // complete, and any cut of it is not complete.
  if (length <= 4096) {
    uLongf bound = compressBound(length) + 32;
    std::string packed(bound, '\0');
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body));
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    int rc = deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return 0;
    for (std::size_t keep : {packed.size(), packed.size() * data[1] / 256}) {
      vorlent::service::ContentDecoder again("gzip");
      std::string round;
      bool ok = again.feed(packed.data(), keep, [&](const char* p, std::size_t n) {
        round.append(p, n);
        return true;
      });
      if (keep == packed.size() && (!ok || !again.complete() || round != std::string(body, length)))
        std::abort();
      if (keep < packed.size() && again.complete()) std::abort();
    }
  }
  return 0;
}
