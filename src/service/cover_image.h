#pragma once
// The upload cover's pixel work on plain RGBA buffers: the sizing rule,
// Lanczos resampling and flattening transparency onto white. Decoding and
// JPEG encoding belong to the caller's image library (a CoverCodec).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlent::service {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes per pixel, rows top to bottom

  RgbaImage() = default;
  RgbaImage(int w, int h);
  std::uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * 4];
  }
};

struct CoverCodec {
  // Any common image format to RGBA (alpha 255 where the image is opaque).
  // Throws std::runtime_error on data it cannot read.
  std::function<RgbaImage(const std::string& bytes)> decode;
  // JPEG of the RGB channels (alpha is ignored) at the given quality.
  std::function<std::string(const RgbaImage& image, int quality)> encode_jpeg;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The cover's size: raised to at least 960 by 600 (by the larger factor,
// sides truncated), then shrunk into the target box keeping its aspect.
PixelSize cover_size(PixelSize image, int target_width, int target_height);

// Lanczos (a = 3) resampling, on premultiplied alpha so that the colour of
// transparent pixels does not bleed into their neighbours.
RgbaImage resample_lanczos(const RgbaImage& src, int width, int height);

// The image composited through its alpha onto white; every alpha becomes 255.
RgbaImage flatten_onto_white(const RgbaImage& src);

// Decode, size, flatten, encode as JPEG of quality 90. Throws on failure.
std::string prepare_cover(const std::string& bytes, int target_width, int target_height,
                          const CoverCodec& codec);

}  // namespace vorlent::service
