/*
 * Turns cover bytes into an RGBA pixel buffer and back into JPEG through wxImage, and offers both
 * directions to the service as a pair of function pointers. The service's prepare_cover gets that
 * pair together with the target size, and a client gets the result as its cover_preparer. Either
 * direction reports failure by throwing std::runtime_error.
 */
#include "upload/ui/cover_codec.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <mutex>
#include <stdexcept>

namespace vorlent::upload {

namespace {

// Two threads may arrive here together: call_once lets one register the handlers and holds the
// other until they are in place.
void ensure_handlers() {
  static std::once_flag once;
  std::call_once(once, [] { wxInitAllImageHandlers(); });
}

service::RgbaImage decode(const std::string& bytes) {
  ensure_handlers();
  wxLogNull quiet;  // a failed load reports through our exception, not a log window
  wxMemoryInputStream in(bytes.data(), bytes.size());
  wxImage image;
  if (bytes.empty() || !image.LoadFile(in, wxBITMAP_TYPE_ANY) || !image.IsOk())
    throw std::runtime_error("the cover is not a readable image");
  // A palette's transparent entry arrives as a mask; as alpha it flattens
  // like every other transparency.
  if (!image.HasAlpha() && image.HasMask()) image.InitAlpha();
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  service::RgbaImage out(w, h);
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  // wxImage keeps colour and alpha in separate arrays, so pixel 2 is read from rgb[6..8] and
  // alpha[2] and written to pixels[8..11].
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
    out.pixels[p * 4 + 0] = rgb[p * 3 + 0];
    out.pixels[p * 4 + 1] = rgb[p * 3 + 1];
    out.pixels[p * 4 + 2] = rgb[p * 3 + 2];
    out.pixels[p * 4 + 3] = alpha ? alpha[p] : 255;
  }
  return out;
}

// Alpha is dropped, not blended, so transparency has to be flattened before the pixels come here.
std::string encode_jpeg(const service::RgbaImage& src, int quality) {
  ensure_handlers();
  wxLogNull quiet;
  wxImage image(src.width, src.height, /*clear=*/false);
  unsigned char* rgb = image.GetData();
  for (size_t p = 0; p < static_cast<size_t>(src.width) * src.height; ++p)
    for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = src.pixels[p * 4 + c];
  image.SetOption(wxIMAGE_OPTION_QUALITY, quality);
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, wxBITMAP_TYPE_JPEG)) throw std::runtime_error("JPEG encoding failed");
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

service::CoverCodec wx_cover_codec() { return {&decode, &encode_jpeg}; }

std::string prepare_cover(const std::string& bytes, int target_width, int target_height) {
  return service::prepare_cover(bytes, target_width, target_height, wx_cover_codec());
}

void install_cover_preparation(service::UploadApi& client) { client.cover_preparer = &prepare_cover; }

}  // namespace vorlent::upload
