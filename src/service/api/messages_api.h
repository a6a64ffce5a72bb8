#pragma once
// Private messages: sessions, their messages, sending, reading and recalling.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/api/api_family.h"

namespace vorlent::service {

class MessagesApi : protected ApiFamily {
 public:
  explicit MessagesApi(ClientCore& core) : ApiFamily(core) {}

  static inline const std::string API_MSG_SESSION_LIST =
      "https://api.vc.bilibili.com/session_svr/v1/session_svr/get_sessions";
  static inline const std::string API_MSG_SESSION_MSG =
      "https://api.vc.bilibili.com/svr_sync/v1/svr_sync/fetch_session_msgs";
  static inline const std::string API_MSG_SEND =
      "https://api.vc.bilibili.com/web_im/v1/web_im/send_msg";
  static inline const std::string API_MSG_UPDATE_ACK =
      "https://api.vc.bilibili.com/session_svr/v1/session_svr/update_ack";
  static inline const std::string API_MSG_REMOVE_SESSION =
      "https://api.vc.bilibili.com/session_svr/v1/session_svr/remove_session";
  static inline const std::string API_MSG_ACCOUNT_LIST =
      "https://api.vc.bilibili.com/account/v1/user/cards";
  static inline const std::string API_MSG_UNREAD = "https://api.bilibili.com/x/msgfeed/unread";
  static inline const std::string API_MSG_RECALL =
      "https://api.vc.bilibili.com/web_im/v1/web_im/recall_msg";
  // The private-message counters (follow_unread, unfollow_unread).
  static inline const std::string API_MSG_SINGLE_UNREAD =
      "https://api.vc.bilibili.com/session_svr/v1/session_svr/single_unread";

  Json get_message_sessions(int session_type = 1, int group_fold = 1, int unfollow_fold = 0,
                            int sort_rule = 2, int build = 0, const std::string& mobi_app = "web",
                            std::optional<std::int64_t> end_ts = std::nullopt);
  Json get_session_messages(std::int64_t talker_id, int session_type = 1, int size = 20,
                            int sender_device_id = 1, int build = 0,
                            const std::string& mobi_app = "web",
                            std::optional<std::int64_t> begin_seqno = std::nullopt);
  Json send_message(std::int64_t receiver_id, const std::string& content,
                    std::int64_t sender_uid, int msg_type = 1);
  bool ack_session_message(std::int64_t talker_id, std::int64_t ack_seqno, int session_type = 1);
  bool remove_session(std::int64_t talker_id, int session_type = 1);
  Json get_user_cards(const std::vector<std::int64_t>& uids);
  // The notice counters {at, reply, like, sys_msg, up}; zeros when the reply
  // code is not 0.
  Json get_unread_message_count();
  // The unread private messages {follow_unread, unfollow_unread}: one query
  // of the messaging host; zeros when the reply code is not 0.
  Json get_private_unread_count();
  // msg_key as the message carries it: a number (64-bit) or a text.
  bool recall_message(std::int64_t receiver_id, const Json& msg_key);
  // A fresh version-4 UUID, upper case.
  std::string _new_device_uuid();
};

}  // namespace vorlent::service
