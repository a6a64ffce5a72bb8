/*
 * Declares the calls that find content by keyword, feed, category or rank and hand it back as
 * Json. The instance calls work through the ClientCore that ApiFamily holds by reference, so the
 * core must outlive the object.
 */
#pragma once
// Search, the home feeds, categories and rankings.
#include <cstdint>
#include <string>
#include <vector>

#include "service/api/api_family.h"

namespace vorlent::service {

class DiscoveryApi : protected ApiFamily {
 public:
  explicit DiscoveryApi(ClientCore& core) : ApiFamily(core) {}

  // An inline static has one definition however many sources include this header. The string is
  // built at start-up, so the initializer of another global must not count on it being ready.
  static inline const std::string API_SEARCH =
      "https://api.bilibili.com/x/web-interface/wbi/search/type";
  static inline const std::string API_HOME_FEED =
      "https://api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd";

  // Feed results are {items, expose_ids}; ranking results {note, list}.
  Json search_videos(const std::string& keyword, int page = 1, int page_size = 30,
                     const std::string& search_type = "video");
  Json home_feed(std::int64_t fresh_idx, std::int64_t brush,
                 const std::vector<std::int64_t>& last_show_ids = {}, int ps = 12,
                 const std::string& screen = "1229-686");
  Json home_feed_app(std::int64_t idx = 1, int pull = 1);
  Json get_category_videos(std::int64_t tid, int page = 1, int page_size = 30,
                           const std::string& order = "click");
  Json get_pgc_category_videos(int season_type, int page = 1, int page_size = 20, int order = 2);
  Json get_ranking(std::int64_t rid = 0, const std::string& rank_type = "all");
  // Static, so it has no core_ to call through and needs no instance.
  static Json get_ranking_categories();
};

}  // namespace vorlent::service
