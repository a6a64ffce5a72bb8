#pragma once
// The danmaku document of a part, fetched for a download (danmaku_ass.h turns
// it into the subtitle file that ffmpeg adds as a soft track).
#include <cstdint>
#include <string>

#include "service/http_session.h"

namespace vorlent::download {

// Fetches https://<comment host>/<cid>.xml and returns it as UTF-8 text.
// Raises DownloadError on a connection failure, an HTTP error status or a
// broken compressed body.
std::string download_danmaku(service::HttpSession& session, std::int64_t cid);
// The same through a fresh session without cookies.
std::string download_danmaku(std::int64_t cid);

}  // namespace vorlent::download
