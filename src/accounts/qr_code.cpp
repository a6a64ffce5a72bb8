/*
 * Encodes text with libqrencode and copies the result into a plain grid of dark and light modules.
 */
#include "accounts/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace vorlent::accounts {

std::optional<QrModules> encode_qr(const std::string& text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1), &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  QrModules out;
  out.width = code->width;
  out.dark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
  // Only the lowest bit holds the colour; libqrencode uses the higher bits for other marks.
  for (size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

}  // namespace vorlent::accounts
