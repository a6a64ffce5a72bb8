// People: the login check, profile cards, relations, a user's uploads and
// posts, the VIP daily claims and the follow action.
#include "common/log.h"
#include "service/bili_api.h"
#include "service/endpoint_codes.h"

namespace vorlent::service {

using detail::payload_or_throw;

Json BiliClient::get_user_info() {
  Json reply = _get_json_with_retry(url_of(Host::Api, "/x/web-interface/nav")).first;
  Json info = payload_or_throw(reply, "获取用户信息", {{-101, "账号未登录"}});
  // The service sends next_exp as "--" at the top level; the readers take a
  // next_exp of 0 as the top level, so the experience fields stay integers.
  if (info.is_object() && info.contains("level_info") && info["level_info"].is_object()) {
    Json& level = info["level_info"];
    for (const char* key : {"current_level", "current_exp", "next_exp"})
      if (level.contains(key) && !level[key].is_number()) level[key] = as_int(level[key], 0);
  }
  return info;
}

}  // namespace vorlent::service
