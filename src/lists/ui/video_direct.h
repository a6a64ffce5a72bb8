#pragma once
// The one-video list: a video named by its BV id, av id or short link, as the
// only row of the main list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/list_source.h"
#include "lists/video_link.h"

namespace vorlent::lists {

// The row of a video's information as asked for by `bvid` or `aid`.
ListRow video_direct_row(const service::Json& info, const std::optional<std::string>& bvid,
                         std::optional<std::int64_t> aid);

class VideoDirect {
 public:
  explicit VideoDirect(Shell& shell);

  static std::optional<VideoRef> _parse_video_url_or_id(const std::string& text) {
    return parse_video_url_or_id(text);
  }
  void _load_video_by_id(const std::optional<std::string>& bvid, std::optional<std::int64_t> aid);
  void _handle_short_url(const std::string& url);
  // Opens what a parse found: a BV or av id at once, a short link after
  // resolving it.
  void open(const VideoRef& ref);

 private:
  Shell& shell_;
};

}  // namespace vorlent::lists
