/*
 * Declares the calls about a single video or bangumi episode, with two helpers that turn plain ids
 * into the optional ids these calls take. A caller holding "no id" as an empty text or 0 can pass
 * it through given_bvid or given_id. VideoApi keeps references to the core and to UsersApi and
 * owns neither, so both must outlive it.
 */
#pragma once
// One video: information, parts, play URL and qualities, danmaku, related
// videos, the interactive-video walk and the bangumi calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/api/api_family.h"

namespace vorlent::service {

// A declaration is enough because only a reference is held here; code that calls into users_ needs
// the full type.
class UsersApi;

// Ids as the calls below take them: an empty bvid and an id of 0 are none.
inline std::optional<std::string> given_bvid(const std::string& bvid) {
  // Both branches need a common type, so the text is wrapped in an optional explicitly.
  return bvid.empty() ? std::nullopt : std::optional<std::string>(bvid);
}
inline std::optional<std::int64_t> given_id(std::int64_t id) {
  // Only 0 maps to none: 0 gives nullopt, 42 gives an optional holding 42, and a negative id
  // passes through unchanged.
  return id == 0 ? std::nullopt : std::optional<std::int64_t>(id);
}

class VideoApi : protected ApiFamily {
 public:
  VideoApi(ClientCore& core, UsersApi& users) : ApiFamily(core), users_(users) {}

  // An empty bvid and an id of 0 count as not given.
  Json get_play_url(const std::optional<std::string>& bvid = std::nullopt,
                    std::optional<std::int64_t> aid = std::nullopt,
                    std::optional<std::int64_t> cid = std::nullopt, int qn = 64, int fnval = 1);
  Json get_video_quality_info(const std::optional<std::string>& bvid = std::nullopt,
                              std::optional<std::int64_t> aid = std::nullopt,
                              std::optional<std::int64_t> cid = std::nullopt);
  // The bvid comes first, so a caller that has only an aid passes std::nullopt or an empty text
  // before it.
  Json get_video_info(const std::optional<std::string>& bvid = std::nullopt,
                      std::optional<std::int64_t> aid = std::nullopt);
  Json get_video_pagelist(const std::optional<std::string>& bvid = std::nullopt,
                          std::optional<std::int64_t> aid = std::nullopt);
  std::string get_danmaku(std::int64_t cid);
  Json get_video_related(const std::optional<std::string>& bvid = std::nullopt,
                         std::optional<std::int64_t> aid = std::nullopt);
  // The default color 16777215 is 0xFFFFFF, all 24 bits set.
  Json send_danmaku(std::int64_t oid, const std::string& msg,
                    const std::optional<std::string>& bvid = std::nullopt,
                    std::optional<std::int64_t> aid = std::nullopt, std::int64_t progress = 0,
                    std::int64_t color = 16777215, int fontsize = 25, int mode = 1, int pool = 0);
  // Static: it judges by the video_info it is given and has no core_ to fetch more.
  static bool is_interactive_video(const Json& video_info);
  Json get_player_info(std::int64_t aid, std::int64_t cid);
  // graph_version sits before choices here, while the two calls below have no such parameter, so
  // positional arguments after edge_id can't be copied from one to the other.
  Json get_interactive_video_info(std::int64_t aid, std::optional<std::int64_t> cid = std::nullopt,
                                  std::int64_t edge_id = 0,
                                  std::optional<std::int64_t> graph_version = std::nullopt,
                                  const std::vector<std::int64_t>& choices = {},
                                  std::optional<std::int64_t> portal = std::nullopt);
  Json get_interactive_choices(std::int64_t aid, std::optional<std::int64_t> cid = std::nullopt,
                               std::int64_t edge_id = 0,
                               const std::vector<std::int64_t>& choices = {},
                               std::optional<std::int64_t> portal = std::nullopt);
  Json get_interactive_current_node(std::int64_t aid,
                                    std::optional<std::int64_t> cid = std::nullopt,
                                    std::int64_t edge_id = 0,
                                    const std::vector<std::int64_t>& choices = {},
                                    std::optional<std::int64_t> portal = std::nullopt);
  Json get_bangumi_info(std::optional<std::int64_t> season_id = std::nullopt,
                        std::optional<std::int64_t> ep_id = std::nullopt);
  // Both ids are required and share one type, so swapping cid and ep_id still compiles.
  Json get_bangumi_play_url(std::int64_t cid, std::int64_t ep_id, int qn = 80, int fnval = 16);
  Json get_user_bangumi_follow(int type_ = 1, int pn = 1, int ps = 15, int follow_status = 0);

 private:
  UsersApi& users_;  // the own mid
};

}  // namespace vorlent::service
