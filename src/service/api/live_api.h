#pragma once
// Live rooms: play URLs, room and streamer information, the danmaku server,
// sending live danmaku, areas, followed rooms and room search.
#include <cstdint>
#include <string>

#include "service/api/api_family.h"

namespace vorlent::service {

class DiscoveryApi;
class UsersApi;

class LiveApi : protected ApiFamily {
 public:
  LiveApi(ClientCore& core, UsersApi& users, DiscoveryApi& discovery)
      : ApiFamily(core), users_(users), discovery_(discovery) {}

  // The danmaku-server reply's data with `uid` added (see service/live_api.h).
  using DanmuInfo = Json;
  Json get_live_room_play_url(std::int64_t room_id, int qn = 10000,
                              const std::string& platform = "web");
  Json get_live_room_info(std::int64_t room_id);
  DanmuInfo get_live_danmu_info(std::int64_t room_id);
  bool send_live_danmaku(std::int64_t room_id, const std::string& msg,
                         std::int64_t color = 16777215, int fontsize = 25, int mode = 1,
                         int dm_type = 0);
  Json get_live_area_list();
  Json get_live_room_list_by_area(std::int64_t parent_area_id = 0, std::int64_t area_id = 0,
                                  int page = 1, int page_size = 30,
                                  const std::string& sort_type = "online");
  Json get_live_followed_list(int page = 1, int page_size = 30);
  Json search_live_rooms(const std::string& keyword, int page = 1, int page_size = 20);
  Json get_live_user_info(std::int64_t room_id);

 private:
  UsersApi& users_;          // the own mid
  DiscoveryApi& discovery_;  // room search is a search type
};

}  // namespace vorlent::service
