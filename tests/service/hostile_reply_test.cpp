// Replies built to hurt the client: each ends in a clear error, with memory
// bounded and the process alive.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>

#include "service/internal/client_core.h"
#include "support/client_fixture.h"

namespace vorlent::testing {
namespace {

// The expected texts below say 1 MB, so they must change along with this value. The bombs, the
// filler and the endless body must all stay larger than it.
constexpr std::size_t kCap = 1024 * 1024;  // a small cap keeps the test quick
constexpr std::size_t kMiB = 1024 * 1024;
// AddressSanitizer keeps freed memory resident for a while (its quarantine),
// so the peak there counts what was allocated, not what was live.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSlack = 96 * kMiB;
#else
// Kept well under the 64 MiB that the two bombs inflate to, so a client that held the whole
// inflated text would break the peak check.
constexpr std::size_t kSlack = 24 * kMiB;
#endif

// `inflated` bytes of a JSON text, gzip-encoded in pieces: never held whole.
std::string gzip_bomb(std::size_t inflated) {
  // Zeroing the struct makes zlib use its own allocators. Window bits of 15 + 16 ask for a gzip
  // wrapper instead of a zlib one.
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  std::string piece = R"({"code":0,"data":")";
  const std::string blanks(1 << 20, ' ');
  char buf[1 << 16];
  for (std::size_t done = 0; done < inflated; done += blanks.size()) {
    piece += blanks;
    zs.next_in = reinterpret_cast<Bytef*>(piece.data());
    zs.avail_in = static_cast<uInt>(piece.size());
    // A full output buffer may mean that more output is waiting, so deflate runs again. Space left
    // over means that all of piece was consumed, and only then can piece be cleared and refilled.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, Z_NO_FLUSH);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
    piece.clear();
  }
  piece = "\"}";
  zs.next_in = reinterpret_cast<Bytef*>(piece.data());
  zs.avail_in = static_cast<uInt>(piece.size());
  int rc;
  // With Z_FINISH, Z_OK means that the buffer ran out before the stream ended. Z_STREAM_END, or an
  // error, ends the loop.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = deflate(&zs, Z_FINISH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&zs);
  return out;
}

std::string brotli_bomb(std::size_t inflated) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 1);
  const std::string blanks(1 << 20, ' ');
  std::string out;
  // Feeds one input through the encoder, which moves next_in and avail_in itself. The body runs at
  // least once because the finishing call has empty input and must still flush the end of the
  // stream.
  auto pump = [&](const std::string& in, BrotliEncoderOperation op) {
    size_t avail_in = in.size();
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
    do {
      uint8_t buf[1 << 16];
      size_t avail_out = sizeof buf;
      uint8_t* next_out = buf;
      BrotliEncoderCompressStream(s, op, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(s) ||
             (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(s)));
  };
  for (std::size_t done = 0; done < inflated; done += blanks.size())
    pump(blanks, BROTLI_OPERATION_PROCESS);
  pump("", BROTLI_OPERATION_FINISH);
  BrotliEncoderDestroyInstance(s);
  return out;
}

// A whole search reply and whitespace after it, `e`-encoded, with the
// compressed stream cut half-way: the half that arrives still parses.
Reply cut_search_reply(Reply::Encoding e) {
  std::string doc = sample_text("api.bilibili.com/x/web-interface/wbi/search/type.json");
  std::mt19937 gen(11);
  const char blanks[] = {' ', '\n', '\t', '\r'};
  // Four random blanks carry about 2 bits each, so these 262144 bytes still take roughly 64 KiB
  // compressed and the half-way cut falls among them, after the document. Equal blanks would
  // shrink to almost nothing and move the cut into the JSON. The fixed seed gives the same bytes
  // on each run.
  for (int i = 0; i < 256 * 1024; ++i) doc += blanks[gen() % 4];
  std::string whole = encode(doc, e);
  Reply r = Reply::text(whole.substr(0, whole.size() / 2), "application/json");
  r.pre_encoded = encoding_name(e);
  return r;
}

// Makes the peak resident size start again from the present one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The highest resident size since the last reset_peak(). For "VmHWM: 5120 kB", substr(6) drops the
// label and stoull stops at the unit, giving 5120 * 1024 = 5242880 bytes. The result is 0 when the
// line is absent.
std::size_t peak_bytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
std::size_t resident_bytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// One row of the table. The reply is a function so that a large body is built only when its row
// runs. The cap comes last with a default, so a row names it only to differ.
struct Hostile {
  const char* name;
  std::function<Reply()> reply;
  const char* error_part;  // in the BiliApiError text
  int tries;               // requests the client makes
  std::size_t cap = kCap;
};

TEST(HostileReplies, EachGivesAClearErrorWithMemoryBounded) {
  // These two million brackets are themselves over kCap, so the row uses the default cap;
  // otherwise the size limit would answer before the nesting limit. The lambda holds this string
  // by reference, so it must outlive the table.
  const std::string deep = R"({"code":0,"data":{"result":)" + std::string(1000000, '[') +
                           std::string(1000000, ']') + "}}";
  const std::vector<Hostile> table = {
      {"nested a million deep",
       [&] { return Reply::text(deep, "application/json; charset=utf-8"); }, "服务器回复嵌套过深（超过 256 层）", 1,
       service::kDefaultMaxBodyBytes},
      {"a declared body over the cap",
       [] {
         Reply r = Reply::text(R"({"code":0,"data":")", "application/json");
         r.filler_bytes = 8 * kMiB;
         return r;
       },
       "服务器回复过大（超过 1 MB）", 1},
      {"gzip inflating past the cap",
       [] {
         // Deflate shrinks by at most about 1000 to 1, which a run of blanks comes close to, so 64
         // MiB travels as well under 1 MiB. Only a count of the inflated bytes can notice it.
         Reply r = Reply::text(gzip_bomb(64 * kMiB), "application/json");
         r.pre_encoded = "gzip";
         return r;
       },
       "服务器回复过大（超过 1 MB）", 1},
      {"Brotli inflating past the cap",
       [] {
         Reply r = Reply::text(brotli_bomb(64 * kMiB), "application/json");
         r.pre_encoded = "br";
         return r;
       },
       "服务器回复过大（超过 1 MB）", 1},
      {"an endless chunked body",
       [] {
         // Not a JSON type: the fake would compress a chunked JSON body
         // itself, and its encoder's memory would count against the client.
         Reply r = Reply::text(R"({"code":0,"data":")", "application/octet-stream");
         r.endless = true;
         return r;
       },
       "服务器回复过大（超过 1 MB）", 1},
      {"gzip stream cut half-way", [] { return cut_search_reply(Reply::Encoding::Gzip); },
       "网络请求失败，请检查网络连接", 5},
      {"deflate stream cut half-way", [] { return cut_search_reply(Reply::Encoding::Zlib); },
       "网络请求失败，请检查网络连接", 5},
      {"Brotli stream cut half-way", [] { return cut_search_reply(Reply::Encoding::Brotli); },
       "网络请求失败，请检查网络连接", 5},
  };
  for (const Hostile& h : table) {
    SCOPED_TRACE(h.name);
    ClientFixture f;
    core_of(*f.client).sess->set_max_body_bytes(h.cap);
    f.fake.with_wbi_keys();
    f.fake.get("/x/web-interface/wbi/search/type", h.reply());
    // The order matters: the reply is already built and stored, so the memory used to make it
    // falls before the reset. From here the peak covers just the search call.
    const std::size_t before = resident_bytes();
    reset_peak();
    const std::string error = api_error_of([&] { f.client->search_videos("x"); });
    const std::size_t peak = peak_bytes();
    EXPECT_NE(error.find(h.error_part), std::string::npos) << error;
    // Replies that are too large or too deep are refused at the first try, while a cut stream
    // counts as a network failure and is requested 5 times.
    EXPECT_EQ(f.fake.count("/x/web-interface/wbi/search/type"), static_cast<size_t>(h.tries));
    // The cap, the fake's own copy of what it sends and some slack.
    EXPECT_LT(peak, before + kSlack) << "peak " << peak / kMiB << " MiB";
  }
}

TEST(HostileReplies, ABodyUnderTheCapStillArrivesWholeAndDecoded) {
  ClientFixture f;
  core_of(*f.client).sess->set_max_body_bytes(kCap);
  f.fake.get("/x/test", Reply::json({{"code", 0}, {"data", std::string(kCap / 2, 'x')}})
                            .encoded(Reply::Encoding::Gzip));
  auto [reply, status] = core_of(*f.client)._get_json_with_retry("https://api.bilibili.com/x/test");
  // The 524288 characters are compared after decoding, so a cap that cut the text short or left it
  // compressed would show here.
  EXPECT_EQ(reply["data"].get<std::string>().size(), kCap / 2);
}

TEST(HostileReplies, StreamedDownloadsAreNotCapped) {
  ClientFixture f;
  core_of(*f.client).sess->set_max_body_bytes(kCap);
  Reply r = Reply::text("", "application/octet-stream");
  // Three times the cap. The same session refuses such a body when it collects it, but here the
  // data goes to on_data piece by piece.
  r.filler_bytes = 3 * kCap;
  f.fake.get("/x/file", r);
  service::HttpRequest req;
  req.url = "https://api.bilibili.com/x/file";
  std::size_t got = 0;
  req.on_data = [&](const char*, size_t n) {
    got += n;
    return true;
  };
  EXPECT_EQ(core_of(*f.client).sess->send(req).status, 200);
  EXPECT_EQ(got, 3 * kCap);
}

TEST(HostileReplies, DanmakuDocumentOverTheCapIsAClearError) {
  ClientFixture f;
  core_of(*f.client).sess->set_max_body_bytes(kCap);
  Reply r = Reply::text("<i>", "text/xml");
  r.endless = true;
  f.fake.on("GET", "comment.bilibili.com", "/5.xml", r);
  // The whole text is compared: get_danmaku puts its own prefix before the size message that the
  // search cases look for.
  EXPECT_EQ(api_error_of([&] { f.client->get_danmaku(5); }), "获取弹幕失败: 服务器回复过大（超过 1 MB）");
}

}  // namespace
}  // namespace vorlent::testing
