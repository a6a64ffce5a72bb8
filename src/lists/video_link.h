#pragma once
// Recognising a video in what the user pastes into the search box (a BV id,
// an av id, a page link or a short link inside a shared text) and resolving
// a short link to the page it stands for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/network_config.h"

namespace vorlent::lists {

struct VideoRef {
  std::string type;   // "bvid", "aid" or "short_url"
  std::string value;  // the id as written, the av digits, or the whole link
  bool operator==(const VideoRef&) const = default;
};

// The first BV id, else the first av id, else the first short link of the
// text (blanks around it removed); nothing when it holds none.
std::optional<VideoRef> parse_video_url_or_id(std::string_view text);

// The av digits as a number; nothing when they do not fit 64 bits or are 0.
std::optional<std::int64_t> aid_number(std::string_view digits);

// The service's short-link hosts, as they appear in links.
bool is_short_link_host(std::string_view host);

// Limits of the short-link request.
inline constexpr double kShortLinkTimeoutSeconds = 12.0;
inline constexpr int kShortLinkMaxRedirects = 10;

// Worker thread. Follows the link's redirects while they stay on the
// short-link hosts and returns the URL finally reached; the first redirect
// off those hosts is the end and is not fetched. Only http and https links
// are accepted. Throws std::runtime_error (with a text for the user) for a
// link that is not a short link, an HTTP error status, a redirect without a
// target, too many redirects and every network failure.
std::string resolve_short_link(const std::string& url,
                               std::shared_ptr<const service::NetworkConfig> config = nullptr);

}  // namespace vorlent::lists
