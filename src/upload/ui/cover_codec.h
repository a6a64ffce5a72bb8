#pragma once
// The upload cover's image codec over wxImage: any common format in, JPEG
// out. The pixel work itself is the service's (service/cover_image.h).
#include <string>

#include "service/api/upload_api.h"
#include "service/cover_image.h"

namespace vorlent::upload {

// Decoding through wxImage's handlers (registered on first use; no display
// is needed) and JPEG encoding.
service::CoverCodec wx_cover_codec();

// The prepared cover bytes: decoded, sized, flattened onto white, JPEG.
// Throws std::runtime_error on data that is not an image.
std::string prepare_cover(const std::string& bytes, int target_width, int target_height);

// Gives the client's upload_cover this preparation.
void install_cover_preparation(service::UploadApi& client);

}  // namespace vorlent::upload
