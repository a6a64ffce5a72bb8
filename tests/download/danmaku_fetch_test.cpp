/*
 * Downloads comment files through a real HttpSession whose requests end at a FakeService. Each
 * test registers replies for a path first and then calls download_danmaku, which must return the
 * decoded XML or throw DownloadError. Where a path has several replies they are used up in order,
 * one per request, so the number and order of the calls matter.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "download/danmaku_file.h"
#include "download/download_error.h"
#include "support/fake_service.h"

namespace dl = vorlent::download;
using vorlent::testing::compress_zlib;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;

namespace {

const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><d p=\"1,1,25,0,0,0,0,0\">弹幕</d></i>";

// 31 window bits make zlib write a gzip header and trailer around the stream. The output has room
// for deflateBound and more, so one Z_FINISH call is enough.
std::string gzip(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

TEST(DownloadDanmaku, CompressedBodiesFromTheCommentHost) {
  FakeService fake;
  vorlent::service::HttpSession session({}, false, fake.config());
  // The comment host sends raw deflate labelled "deflate"; also zlib, and a
  // gzip body without any Content-Encoding.
  fake.on("GET", "comment.bilibili.com", "/42.xml",
          std::vector<Reply>{Reply::text(kXml, "text/xml").encoded(Reply::Encoding::RawDeflate),
                             Reply::text(kXml, "text/xml").encoded(Reply::Encoding::Zlib),
                             Reply::text(gzip(kXml), "text/xml")});
  // The id becomes the file name, 42 giving /42.xml. The three rounds meet the three replies in
  // turn, and each must decode to the same text.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dl::download_danmaku(session, 42), kXml) << i;
  auto req = fake.requests_to("/42.xml").at(0);
  EXPECT_EQ(req.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  EXPECT_EQ(req.header("Referer"), "https://www.bilibili.com");
  EXPECT_EQ(req.header_count("Cookie"), 0);
}

TEST(DownloadDanmaku, ErrorsReachTheCaller) {
  FakeService fake;
  vorlent::service::HttpSession session({}, false, fake.config());
  fake.on("GET", "comment.bilibili.com", "/7.xml", Reply::status_only(404));
  EXPECT_THROW(dl::download_danmaku(session, 7), dl::DownloadError);
  // Begins like gzip but holds no complete member, so it fails in decoding after a successful
  // transfer, whereas the 404 above fails before any decoding.
  Reply broken = Reply::text("\x1f\x8b\x08\x00 broken", "text/xml");
  fake.on("GET", "comment.bilibili.com", "/8.xml", broken);
  EXPECT_THROW(dl::download_danmaku(session, 8), dl::DownloadError);
}

// Every Content-Encoding header counts, in order; a gzip member may only be
// followed by another.
TEST(DownloadDanmaku, RepliesAreReadByAllTheirHeaders) {
  const std::string sample = vorlent::testing::sample_text("comment.bilibili.com/cid.xml");
  std::vector<vorlent::testing::CodedBody> cases = vorlent::testing::coded_bodies(sample);
  const std::string gz = gzip(sample);
  // Added to the shared cases: layered labels in both orders, and gzip bodies without a label,
  // which can be recognised only by their first bytes.
  cases.insert(cases.end(), {
      {"the sample as the host sends it, raw deflate", {"deflate"}, compress_zlib(sample, -15), true},
      {"identity, then deflate", {"identity", "deflate"}, compress_zlib(sample, -15), true},
      {"deflate, then identity", {"deflate", "identity"}, compress_zlib(sample, 15), true},
      {"two gzip members without a label", {}, gz + gzip("<!-- -->"), true},
      {"bytes after an unlabelled gzip member", {}, gz + "tail", false},
  });
  FakeService fake;
  vorlent::service::HttpSession session({}, false, fake.config());
  std::vector<Reply> replies;
  // Built in the order of the cases, so download number n gets the reply of case n. Leaving out a
  // download below would shift all the later ones.
  for (const auto& c : cases) replies.push_back(vorlent::testing::coded_reply(c, "text/xml"));
  fake.on("GET", "comment.bilibili.com", "/9.xml", replies);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read) {
      std::string xml = dl::download_danmaku(session, 9);
      // Compared as a prefix because some bodies decode to more than the sample, such as the one
      // with a second gzip member holding "<!-- -->".
      EXPECT_EQ(xml.rfind(sample, 0), 0u);
      EXPECT_NE(xml.find("从结尾回来看这里"), std::string::npos);
    } else {
      try {
        // Must throw; when it returns, the next line records the failure. A plain EXPECT_THROW
        // could not look at the message.
        dl::download_danmaku(session, 9);
        ADD_FAILURE() << "read";
      } catch (const dl::DownloadError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("弹幕解压失败: ", 0), 0u) << e.what();
      }
    }
  }
}
