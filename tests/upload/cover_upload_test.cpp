// The cover upload with the wxImage codec, against the fake creator host.
// Test images are written here as PNG files (palette and grey-alpha kinds
// included), never downloaded.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "service/bili_api.h"
#include "service/login_crypto.h"
#include "support/fake_service.h"
#include "support/temp_folder.h"
#include "upload/ui/cover_codec.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;
using vorlent::testing::TempFolder;

namespace {

// Appends the value most significant byte first, the order PNG uses for its numbers: 1000 (0x3E8)
// becomes 00 00 03 E8.
void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// The length field counts the data alone, while the checksum covers type and data together, so the
// two are taken from different strings. `type` must have four characters.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

// A PNG of colour type 2 (RGB), 3 (palette), 4 (grey + alpha) or 6 (RGBA);
// `pixel` gives the bytes of one pixel (a palette index for type 3).
std::string make_png(int w, int h, int colour_type, const std::function<std::string(int, int)>& pixel,
                     const std::string& palette = "", const std::string& trns = "") {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(w));
  put32(ihdr, static_cast<std::uint32_t>(h));
  // Bit depth 8, the colour type, then the compression, filter and interlace methods, all 0. The
  // braces build a string of five chars, zero bytes included.
  ihdr += std::string{8, static_cast<char>(colour_type), 0, 0, 0};
  chunk(png, "IHDR", ihdr);
  // PNG wants the palette before the transparency chunk and both before IDAT, so the order of
  // these calls matters.
  if (!palette.empty()) chunk(png, "PLTE", palette);
  if (!trns.empty()) chunk(png, "tRNS", trns);
  std::string raw;
  for (int y = 0; y < h; ++y) {
    // A PNG row starts with its filter byte; 0 means that the pixel bytes follow unchanged.
    raw += '\0';
    for (int x = 0; x < w; ++x) raw += pixel(x, y);
  }
  // compressBound gives the worst case; compress then sets len to the real length, and the resize
  // drops the unused tail.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(len);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

std::string rgb(int r, int g, int b) { return {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)}; }

// EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is taken off for each trailing
// '=': "TQ==" decodes to 3 bytes, less 2, leaving 1. Input it refuses gives a negative count and
// here an empty string.
std::string decode_base64(const std::string& b64) {
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  size_t pad = 0;
  for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it) ++pad;
  out.resize(n < 0 ? 0 : static_cast<size_t>(n) - pad);
  return out;
}

// The client is built from rt and fake, which are declared before it and so outlive it. `dir` is
// initialised from `folder`, so it must stay below it.
struct Fixture {
  FakeService fake;
  FakeRuntime rt;
  std::unique_ptr<BiliClient> client;
  TempFolder folder{"cover"};
  std::filesystem::path dir = folder.path();
  Fixture() {
    client = std::make_unique<BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), fake.config());
    client->set_cookies_from_dict({{"bili_jct", "JCT"}});
    vorlent::upload::install_cover_preparation(*client);
    fake.on("POST", "member.bilibili.com", "/x/vu/web/cover/up",
            Reply::sample("member.bilibili.com/x/vu/web/cover/up.json"));
  }
  // Uploads a cover and returns the image the service received.
  wxImage upload(const std::string& data_or_path) {
    client->upload_cover(data_or_path);
    std::string cover = fake.requests_to("/x/vu/web/cover/up").back().param("cover");
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_EQ(cover.rfind(prefix, 0), 0u);
    std::string jpeg = decode_base64(cover.substr(prefix.size()));
    // The stream reads the memory of `jpeg` without copying it, so that string must live until the
    // image is loaded.
    wxMemoryInputStream in(jpeg.data(), jpeg.size());
    wxImage img;
    EXPECT_TRUE(img.LoadFile(in, wxBITMAP_TYPE_JPEG));
    return img;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

}  // namespace

// 800 by 400 grows by 1.5 on both sides, keeping its proportions. The border between red and blue
// moves from x = 400 to 600, so the samples at 100 and 1100 lie well inside their halves.
TEST(CoverUpload, SmallCoverIsRaisedByTheLargerFactor) {
  Fixture f;
  std::string png = make_png(800, 400, 2, [](int x, int) { return x < 400 ? rgb(255, 0, 0) : rgb(0, 0, 255); });
  wxImage img = f.upload(f.file("small.png", png));
  EXPECT_EQ(img.GetWidth(), 1200);
  EXPECT_EQ(img.GetHeight(), 600);
  EXPECT_GT(img.GetRed(100, 300), 220);
  EXPECT_GT(img.GetBlue(1100, 300), 220);
}

// 4000 by 1000 shrinks by 0.48 to 1920 by 480, and the low height is not raised again afterwards.
// The green may differ by 6, as JPEG is lossy.
TEST(CoverUpload, WideCoverIsShrunkIntoTheBoxOnly) {
  Fixture f;
  std::string png = make_png(4000, 1000, 2, [](int, int) { return rgb(10, 200, 10); });
  wxImage img = f.upload(png);  // bytes rather than a path
  EXPECT_EQ(img.GetWidth(), 1920);
  EXPECT_EQ(img.GetHeight(), 480);
  EXPECT_NEAR(img.GetGreen(960, 240), 200, 6);
}

// The hidden colour of the transparent half is black in all three images, so a conversion that
// merely dropped the alpha would give black where white is expected.
TEST(CoverUpload, TransparencyIsFlattenedOntoWhite) {
  // A palette image whose entry 0 is transparent black, and a grey image
  // with an alpha channel whose hidden grey is black.
  std::string palette = rgb(0, 0, 0) + rgb(0, 0, 255);
  // The transparency chunk has one byte, for entry 0; palette entries beyond its end are opaque by
  // the PNG rules.
  std::string pal_png = make_png(1000, 600, 3, [](int x, int) { return std::string(1, x < 500 ? 0 : 1); }, palette,
                                 std::string(1, '\0'));
  std::string la_png = make_png(1000, 600, 4, [](int x, int) {
    // The explicit length keeps the zero bytes: as a plain C string, "\0\0" would be empty and the
    // row too short.
    return x < 500 ? std::string("\0\0", 2) : std::string("\x40\xff", 2);
  });
  std::string rgba_png = make_png(1000, 600, 6, [](int x, int) {
    return x < 500 ? std::string("\0\0\0\0", 4) : std::string("\xff\0\0\xff", 4);
  });
  struct Case {
    const char* name;
    std::string png;
    int right_red, right_blue;
  } cases[] = {{"palette", pal_png, 0, 255}, {"grey alpha", la_png, 0x40, 0x40}, {"rgba", rgba_png, 255, 0}};
  for (const auto& c : cases) {
    Fixture f;
    wxImage img = f.upload(c.png);
    ASSERT_EQ(img.GetWidth(), 1000) << c.name;
    // The columns stay clear of the edge at x = 500, where scaling or JPEG blocks could mix the
    // two halves.
    for (int x : {10, 250, 480})
      for (int ch = 0; ch < 3; ++ch) {
        int v = ch == 0 ? img.GetRed(x, 300) : ch == 1 ? img.GetGreen(x, 300) : img.GetBlue(x, 300);
        EXPECT_GE(v, 245) << c.name << " at " << x;
      }
    EXPECT_NEAR(img.GetRed(900, 300), c.right_red, 12) << c.name;
    EXPECT_NEAR(img.GetBlue(900, 300), c.right_blue, 12) << c.name;
  }
}

TEST(CoverUpload, UnreadableImageIsSentAsReadWithAWarning) {
  Fixture f;
  // The length 16 includes the zero byte near the end, where a C string would stop, so the
  // comparison below also shows that the bytes after it are sent.
  std::string junk("\x01\x02not an image\x00\xff", 16);
  ::testing::internal::CaptureStdout();
  f.client->upload_cover(f.file("junk.jpg", junk));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.fake.requests_to("/x/vu/web/cover/up").at(0).param("cover"),
            "data:image/jpeg;base64," + base64_encode(junk));
  EXPECT_NE(out.find("[WARNING] 封面预处理失败，使用原图: "), std::string::npos) << out;

  // Without the size check the bytes go as they are too.
  std::string png = make_png(100, 100, 2, [](int, int) { return rgb(1, 2, 3); });
  // This cover is smaller than the one raised in the first test, yet it arrives byte for byte,
  // still under the JPEG prefix although it is a PNG.
  f.client->upload_cover(png, /*check_size=*/false);
  EXPECT_EQ(f.fake.requests_to("/x/vu/web/cover/up").at(1).param("cover"), "data:image/jpeg;base64," + base64_encode(png));
}
