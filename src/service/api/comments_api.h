/*
 * Declares the calls on comments and their replies. An instance reaches the service through the
 * ClientCore reference kept in its ApiFamily base, so that core must outlive it.
 */
#pragma once
// Comments and replies, the emote list.
#include <cstdint>
#include <string>

#include "service/api/api_family.h"

namespace vorlent::service {

class CommentsApi : protected ApiFamily {
 public:
  explicit CommentsApi(ClientCore& core) : ApiFamily(core) {}

  Json get_video_comments(std::int64_t oid, int comment_type = 1, int pn = 1, int ps = 20,
                          int sort = 0);
  // The type comes last here but second in the other comment calls; a type passed second would
  // convert silently to root_rpid.
  Json get_comment_replies(std::int64_t oid, std::int64_t root_rpid, int pn = 1, int ps = 20,
                           int type = 1);
  Json send_comment(std::int64_t oid, int comment_type, const std::string& message,
                    std::int64_t root = 0, std::int64_t parent = 0);
  Json like_comment(std::int64_t oid, int comment_type, std::int64_t rpid, bool like = true);
  Json delete_comment(std::int64_t oid, int comment_type, std::int64_t rpid);
  Json get_emote_list(const std::string& business = "reply");
};

}  // namespace vorlent::service
