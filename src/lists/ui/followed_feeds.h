#pragma once
// The two feed rows of the categories: the recommended videos (the first
// home batch, then the home feed itself) and the followed users' videos,
// paged by the feed's cursor.
#include "app/shell/list_source.h"

namespace vorlent::lists {

class HomeFeed;

// The four columns of both feeds, the title column included.
std::vector<app::ListColumn> feed_columns();
// The first home batch as recommended rows; nothing is left out.
// `info.expose_ids` keeps the non-zero shown ids.
ListPage recommend_page(const service::Json& feed);
// A page of the followed users' feed; `info.offset` is the next cursor.
ListPage followed_videos_page(const service::Json& data, bool first_page, std::int64_t now);

class FollowedFeeds {
 public:
  FollowedFeeds(Shell& shell, HomeFeed& home);

  void _load_recommend_videos();
  void _load_followings_videos();
  void _load_followings_videos_more();

 private:
  Shell& shell_;
  HomeFeed& home_;
};

}  // namespace vorlent::lists
