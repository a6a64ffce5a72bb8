#pragma once
// The account's followed users and followers, 20 a page; each list ends at
// its first empty page.
#include <cstdint>

#include "app/shell/list_source.h"

namespace vorlent::lists {

// The two lists' short titles.
inline constexpr const char* kFollowingsTitle = "我的关注";
inline constexpr const char* kFollowersTitle = "我的粉丝";

// One page of either list; `info.total` is the reply's total (0 when none).
ListPage follow_page(const service::Json& reply, bool followings);
std::vector<std::string> following_cells(const ResultItem& row);
std::vector<std::string> follower_cells(const ResultItem& row);

class FollowLists {
 public:
  // `current_user_mid` is the window's: the user of the last list shown.
  FollowLists(Shell& shell, std::int64_t& current_user_mid);

  void on_show_followings();
  void on_show_followers();
  void _show_followings_list(std::int64_t mid, int page = 1);
  void _show_followers_list(std::int64_t mid, int page = 1);
  void _load_followings_more();
  void _load_followers_more();

 private:
  void show_first(bool followings, std::int64_t mid, int page);
  void load_more(bool followings);
  Shell& shell_;
  std::int64_t& current_user_mid_;
};

}  // namespace vorlent::lists
