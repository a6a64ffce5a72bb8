#pragma once
// The login QR code's modules, from libqrencode.
#include <optional>
#include <string>
#include <vector>

namespace vorlent::accounts {

struct QrModules {
  int width = 0;            // modules per side, without the quiet zone
  std::vector<bool> dark;   // row by row
  bool at(int x, int y) const { return dark[static_cast<size_t>(y * width + x)]; }
};

// The smallest version that holds `text`, level H, 8-bit, case-sensitive;
// none when the text does not fit or encoding fails.
std::optional<QrModules> encode_qr(const std::string& text);

inline constexpr int kQrModulePixels = 10;
inline constexpr int kQrQuietModules = 4;

}  // namespace vorlent::accounts
