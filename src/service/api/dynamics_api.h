#pragma once
// The dynamics feed, liking and reposting a dynamic, a user's articles.
#include <cstdint>
#include <string>

#include "service/api/api_family.h"

namespace vorlent::service {

class UsersApi;

class DynamicsApi : protected ApiFamily {
 public:
  DynamicsApi(ClientCore& core, UsersApi& users) : ApiFamily(core), users_(users) {}

  Json get_dynamic_all(const std::string& type_filter = "all", const std::string& offset = "",
                       int page = 1);
  Json like_dynamic(std::int64_t dynamic_id, bool like = true);
  Json repost_dynamic(std::int64_t dynamic_id, const std::string& content = "");
  Json get_article_list(std::int64_t mid, int pn = 1, int ps = 30,
                        const std::string& sort = "publish_time");

 private:
  UsersApi& users_;  // the own mid
};

}  // namespace vorlent::service
