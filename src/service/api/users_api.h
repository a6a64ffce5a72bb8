#pragma once
// Users and relations: the own account, cards, followings, a user's videos,
// dynamics and collections, following itself.
#include <cstdint>
#include <string>
#include <utility>

#include "service/api/api_family.h"

namespace vorlent::service {

class UsersApi : protected ApiFamily {
 public:
  explicit UsersApi(ClientCore& core) : ApiFamily(core) {}

  // AccountInfo: the navigation reply's data as it comes. -101 raises "账号未登录".
  Json get_user_info();
  std::pair<bool, std::string> vip_daily_experience();
  std::pair<bool, std::string> vip_receive_privilege(int privilege_type = 1);
  Json get_user_followings(std::int64_t vmid, int pn = 1, int ps = 20);
  Json get_user_followers(std::int64_t vmid, int pn = 1, int ps = 20);
  // UserCard: the fourteen flat keys, each with its default.
  Json get_user_card(std::int64_t mid);
  Json get_user_videos(std::int64_t mid, int pn = 1, int ps = 30,
                       const std::string& order = "pubdate");
  Json get_user_dynamics(std::int64_t host_mid, const std::string& offset = "");
  Json get_user_seasons_series_list(std::int64_t mid, int page_num = 1, int page_size = 20);
  Json get_season_video_list(std::int64_t mid, std::int64_t season_id, int page_num = 1,
                             int page_size = 20);
  Json get_series_video_list(std::int64_t mid, std::int64_t series_id, int pn = 1, int ps = 20);
  // The whole reply, envelope included.
  Json follow_user(std::int64_t mid, bool follow = true);
  Json get_user_relation(std::int64_t mid);
};

}  // namespace vorlent::service
