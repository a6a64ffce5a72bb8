// The cover's sizing rule, Lanczos resampling and flattening onto white.
#include <gtest/gtest.h>

#include "service/cover_image.h"

using namespace vorlent::service;

namespace {

RgbaImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = img.at(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  return img;
}

}  // namespace

TEST(CoverSize, RaisedThenFittedIntoTheBox) {
  struct Case {
    PixelSize in, out;
  } cases[] = {
      {{800, 400}, {1200, 600}},    // raised by 1.5, stays inside the box
      {{4000, 1000}, {1920, 480}},  // only shrunk; no second pass raises it
      {{1280, 720}, {1280, 720}},
      {{3840, 2160}, {1920, 1080}},
      {{100, 100}, {960, 960}},
      {{800, 100}, {1920, 240}},    // raised to 4800 x 600, then shrunk
      {{959, 600}, {960, 600}},
      {{1000, 3000}, {360, 1080}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cover_size(c.in, 1920, 1080), c.out) << c.in.width << "x" << c.in.height;
}

TEST(Lanczos, SolidColourStaysAndSizesAreExact) {
  for (auto [w, h] : {std::pair{25, 7}, {3, 40}, {1, 1}}) {
    RgbaImage out = resample_lanczos(filled(10, 10, 200, 30, 90, 255), w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto* p = out.at(x, y);
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{200, 30, 90, 255}));
      }
  }
}

TEST(Lanczos, ShrinkingAveragesAFineCheckerboard) {
  RgbaImage img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      auto* p = img.at(x, y);
      std::uint8_t v = (x + y) % 2 ? 255 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  RgbaImage out = resample_lanczos(img, 8, 8);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) EXPECT_NEAR(out.at(x, y)[0], 128, 3) << x << "," << y;
}

TEST(Lanczos, TransparentColourDoesNotBleedAtEdges) {
  // Left half invisible black, right half opaque white: after scaling and
  // flattening onto white nothing may turn grey.
  RgbaImage img(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      auto* p = img.at(x, y);
      bool right = x >= 10;
      p[0] = p[1] = p[2] = right ? 255 : 0;
      p[3] = right ? 255 : 0;
    }
  RgbaImage flat = flatten_onto_white(resample_lanczos(img, 37, 13));
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 37; ++x) EXPECT_GE(flat.at(x, y)[0], 250) << x << "," << y;
}

TEST(Flatten, CompositesThroughAlphaOntoWhite) {
  struct Case {
    std::uint8_t in[4];
    int out[3];
  } cases[] = {
      {{255, 0, 0, 0}, {255, 255, 255}},
      {{0, 0, 255, 255}, {0, 0, 255}},
      {{0, 0, 0, 128}, {127, 127, 127}},
      {{100, 200, 50, 255}, {100, 200, 50}},
  };
  for (const auto& c : cases) {
    RgbaImage img(1, 1);
    std::copy(std::begin(c.in), std::end(c.in), img.pixels.begin());
    RgbaImage flat = flatten_onto_white(img);
    EXPECT_EQ((std::vector<int>{flat.pixels[0], flat.pixels[1], flat.pixels[2], flat.pixels[3]}),
              (std::vector<int>{c.out[0], c.out[1], c.out[2], 255}));
  }
}

TEST(PrepareCover, NeedsACodecAndPixels) {
  EXPECT_THROW(prepare_cover("x", 1920, 1080, CoverCodec{}), std::runtime_error);
  CoverCodec empty{[](const std::string&) { return RgbaImage(); },
                   [](const RgbaImage&, int) { return std::string("jpeg"); }};
  EXPECT_THROW(prepare_cover("x", 1920, 1080, empty), std::runtime_error);
}
