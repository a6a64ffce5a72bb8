#include "service/cover_image.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorlent::service {

RgbaImage::RgbaImage(int w, int h)
    : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}

PixelSize cover_size(PixelSize s, int tw, int th) {
  if (s.width <= 0 || s.height <= 0) return s;
  // Integer arithmetic: 800 x 400 must become exactly 1200 x 600.
  auto scaled = [](std::int64_t side, std::int64_t num, std::int64_t den) {
    return static_cast<int>(std::max<std::int64_t>(1, side * num / den));
  };
  if (s.width < 960 || s.height < 600) {
    if (960LL * s.height >= 600LL * s.width)  // 960 / w is the larger factor
      s = {960, scaled(s.height, 960, s.width)};
    else
      s = {scaled(s.width, 600, s.height), 600};
  }
  if (tw > 0 && th > 0 && (s.width > tw || s.height > th)) {
    if (static_cast<std::int64_t>(tw) * s.height <= static_cast<std::int64_t>(th) * s.width)
      s = {tw, scaled(s.height, tw, s.width)};
    else
      s = {scaled(s.width, th, s.height), th};
  }
  return s;
}

namespace {

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct Taps {
  int first = 0;
  std::vector<double> weights;
};

// Weights of every output position along one axis; the filter widens with
// the reduction so that shrinking averages instead of skipping.
std::vector<Taps> axis_taps(int in_size, int out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  std::vector<Taps> out(static_cast<size_t>(out_size));
  for (int o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    int hi = std::min(in_size, static_cast<int>(std::ceil(center + support)));
    Taps& t = out[static_cast<size_t>(o)];
    t.first = lo;
    double total = 0;
    for (int i = lo; i < hi; ++i) {
      double w = lanczos3((i + 0.5 - center) / filter_scale);
      t.weights.push_back(w);
      total += w;
    }
    if (total != 0)
      for (double& w : t.weights) w /= total;
  }
  return out;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

RgbaImage resample_lanczos(const RgbaImage& src, int width, int height) {
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0)
    throw std::invalid_argument("empty image");
  // Premultiplied channels in floating point.
  const size_t in_pixels = static_cast<size_t>(src.width) * src.height;
  std::vector<double> pre(in_pixels * 4);
  for (size_t p = 0; p < in_pixels; ++p) {
    const std::uint8_t* px = &src.pixels[p * 4];
    double a = px[3] / 255.0;
    pre[p * 4 + 0] = px[0] * a;
    pre[p * 4 + 1] = px[1] * a;
    pre[p * 4 + 2] = px[2] * a;
    pre[p * 4 + 3] = px[3];
  }
  // Horizontal pass.
  auto htaps = axis_taps(src.width, width);
  std::vector<double> mid(static_cast<size_t>(width) * src.height * 4, 0.0);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < width; ++x) {
      const Taps& t = htaps[static_cast<size_t>(x)];
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const double* in = &pre[(static_cast<size_t>(y) * src.width + t.first + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += in[c] * t.weights[k];
      }
      double* out = &mid[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) out[c] = acc[c];
    }
  // Vertical pass, then back to straight alpha.
  auto vtaps = axis_taps(src.height, height);
  RgbaImage dst(width, height);
  for (int y = 0; y < height; ++y) {
    const Taps& t = vtaps[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const double* in = &mid[((t.first + k) * static_cast<size_t>(width) + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += in[c] * t.weights[k];
      }
      double a = std::clamp(acc[3], 0.0, 255.0);
      std::uint8_t* out = dst.at(x, y);
      for (int c = 0; c < 3; ++c) out[c] = a > 0 ? to_byte(acc[c] / (a / 255.0)) : 0;
      out[3] = to_byte(a);
    }
  }
  return dst;
}

RgbaImage flatten_onto_white(const RgbaImage& src) {
  RgbaImage dst = src;
  for (size_t p = 0; p + 3 < dst.pixels.size(); p += 4) {
    double a = dst.pixels[p + 3] / 255.0;
    for (int c = 0; c < 3; ++c) dst.pixels[p + c] = to_byte(dst.pixels[p + c] * a + 255.0 * (1 - a));
    dst.pixels[p + 3] = 255;
  }
  return dst;
}

std::string prepare_cover(const std::string& bytes, int target_width, int target_height,
                          const CoverCodec& codec) {
  if (!codec.decode || !codec.encode_jpeg) throw std::runtime_error("no image codec");
  RgbaImage image = codec.decode(bytes);
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
    throw std::runtime_error("the image has no pixels");
  PixelSize size = cover_size({image.width, image.height}, target_width, target_height);
  if (size.width != image.width || size.height != image.height)
    image = resample_lanczos(image, size.width, size.height);
  return codec.encode_jpeg(flatten_onto_white(image), 90);
}

}  // namespace vorlent::service
