#pragma once
// The program's one client of the service. Endpoint families live in their
// own source files (discovery.cpp, video.cpp, ...) as methods of this class.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "service/app_signer.h"
#include "service/bili_api_error.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"
#include "service/params.h"
#include "service/runtime.h"
#include "service/wbi_signer.h"

namespace vorlent::service {

inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36";

using StringMap = std::map<std::string, std::string>;

class BiliClient {
 public:
  explicit BiliClient(std::optional<std::string> ua = std::nullopt, int retries = 4,
                      double backoff = 0.5, Runtime rt = Runtime::real(),
                      std::shared_ptr<const NetworkConfig> config = nullptr);
  BiliClient(const BiliClient&) = delete;
  BiliClient& operator=(const BiliClient&) = delete;

  static inline const std::string API_SEARCH =
      "https://api.bilibili.com/x/web-interface/wbi/search/type";
  static inline const std::string API_HOME_FEED =
      "https://api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd";

  // ---- core -------------------------------------------------------------
  std::string _rand_buvid();
  void _ensure_base_cookies();
  void _rotate_anti_412();
  Params _add_wbi_sign(const Params& params);
  std::pair<Json, long> _get_json_with_retry(const std::string& url, const Params& params = {},
                                             const Headers& headers = {});
  std::pair<Json, long> _post_json_with_retry(const std::string& url,
                                              const std::optional<Params>& data = std::nullopt,
                                              const std::optional<Json>& json = std::nullopt,
                                              const Headers& headers = {});
  Json _call_with_anti_412(const std::string& url, const std::function<Params()>& params_builder);
  std::string _get_csrf();
  void set_cookies_from_dict(const StringMap& cookies);
  StringMap get_cookies_dict();
  std::string get_buvid();
  // Sets appkey and sign in the caller's form (Android HD pair) and returns it.
  Params& _app_sign(Params& params);

  // ---- shared helpers of the endpoint families ---------------------------
  // The envelope rule: the payload (`data`, or `result` for PGC endpoints),
  // an empty object when it is missing or null; otherwise BiliApiError with
  // action + "失败: " + message.
  static Json _payload(const Json& reply, const std::string& action,
                       const char* payload_key = "data");
  // The same, taking the payload out of a reply that is no longer needed
  // instead of copying it.
  static Json _payload(Json&& reply, const std::string& action,
                       const char* payload_key = "data");
  // The envelope's message text (message, msg, or "未知错误").
  static std::string _envelope_message(const Json& reply);
  // A direct call: one request through the session, no retries. The reply is
  // parsed as JSON whatever its status; HttpError and JsonParseError pass
  // through to the caller.
  Json _direct_post(const std::string& url, const Params& form, const Headers& headers = {});
  Json _direct_get(const std::string& url, const Params& params = {}, const Headers& headers = {});
  // Sets a cookie on the service cookie domain, path "/".
  void _set_service_cookie(const std::string& name, const std::string& value);
  std::string _cookie_value(const std::string& name);

  // ---- discovery endpoints ----------------------------------------------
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
  static Json get_ranking_categories();

  // ---- video endpoints ----------------------------------------------------
  // An empty bvid and an id of 0 count as not given.
  Json get_play_url(const std::optional<std::string>& bvid = std::nullopt,
                    std::optional<std::int64_t> aid = std::nullopt,
                    std::optional<std::int64_t> cid = std::nullopt, int qn = 64, int fnval = 1);
  Json get_video_quality_info(const std::optional<std::string>& bvid = std::nullopt,
                              std::optional<std::int64_t> aid = std::nullopt,
                              std::optional<std::int64_t> cid = std::nullopt);
  Json get_video_info(const std::optional<std::string>& bvid = std::nullopt,
                      std::optional<std::int64_t> aid = std::nullopt);
  Json get_video_pagelist(const std::optional<std::string>& bvid = std::nullopt,
                          std::optional<std::int64_t> aid = std::nullopt);
  std::string get_danmaku(std::int64_t cid);
  Json get_video_related(const std::optional<std::string>& bvid = std::nullopt,
                         std::optional<std::int64_t> aid = std::nullopt);
  Json send_danmaku(std::int64_t oid, const std::string& msg,
                    const std::optional<std::string>& bvid = std::nullopt,
                    std::optional<std::int64_t> aid = std::nullopt, std::int64_t progress = 0,
                    std::int64_t color = 16777215, int fontsize = 25, int mode = 1, int pool = 0);
  static bool is_interactive_video(const Json& video_info);
  Json get_player_info(std::int64_t aid, std::int64_t cid);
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
  Json get_bangumi_play_url(std::int64_t cid, std::int64_t ep_id, int qn = 80, int fnval = 16);
  Json get_user_bangumi_follow(int type_ = 1, int pn = 1, int ps = 15, int follow_status = 0);

  // ---- AI summary ---------------------------------------------------------
  // A status record: ready {status, data, model_result, stid, like_num,
  // dislike_num}, or {status false, handling, msg}.
  Json get_ai_conclusion(const std::string& bvid, std::int64_t cid, std::int64_t up_mid);

  // ---- login endpoints ----------------------------------------------------
  Json qr_login_generate();
  Json qr_login_poll(const std::string& qrcode_key);
  Json get_login_key();
  Json send_sms_code(const std::string& tel, const std::string& cid,
                     const std::optional<Json>& captcha_data = std::nullopt,
                     const std::optional<std::string>& login_session_id = std::nullopt,
                     const std::optional<std::string>& buvid = std::nullopt);
  Json login_by_sms(const std::string& tel, const std::string& cid, const std::string& code,
                    const std::string& captcha_key,
                    const std::optional<std::string>& login_session_id = std::nullopt,
                    const std::optional<std::string>& buvid = std::nullopt);
  Json login_by_password(const std::string& username, const std::string& password,
                         const std::optional<Json>& captcha_data = std::nullopt,
                         const std::optional<std::string>& buvid = std::nullopt);
  Json safe_center_get_info(const std::string& tmp_token);
  Json pre_capture();
  Json safe_center_sms_code(const std::string& tmp_token, const Json& captcha_data,
                            const std::string& referer_url);
  Json safe_center_sms_verify(const std::string& code, const std::string& tmp_code,
                              const std::string& request_id, const std::string& source,
                              const std::string& captcha_key, const std::string& referer_url);
  Json oauth2_access_token(const std::string& code);
  // Captcha parameters (gt, challenge, token), or none when the service refuses.
  std::optional<Json> _get_pre_captcha();
  std::string _generate_buvid();
  std::string _generate_device_id();
  // One POST of an app-style login through a fresh session without default
  // headers or cookies; the reply and its Set-Cookie values.
  std::pair<Json, std::vector<Cookie>> _app_login_post(const std::string& path, Params& form,
                                                       bool full_headers = true);
  // Copies cookie_info and the reply's Set-Cookie values into the jar and
  // returns the payload with them listed under cookie_info.cookies.
  Json _store_login_cookies(Json payload, const std::vector<Cookie>& header_cookies);
  // The contact address inside the Android HD app's User-Agent (a setting).
  std::string app_contact_email = "noreply@vorlent.invalid";

  // ---- user and relation endpoints ---------------------------------------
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

  // ---- library endpoints --------------------------------------------------
  // Ids: an empty bvid, or an id of 0, counts as not given.
  // The triple-like record: like, coin, fav (booleans) and multiply (coins).
  using TripleLikeResult = Json;
  bool like_video(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt, bool like = true);
  bool coin_video(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt, int multiply = 1,
                  bool like = false);
  TripleLikeResult triple_like(const std::optional<std::string>& bvid = std::nullopt,
                               std::optional<std::int64_t> aid = std::nullopt);
  Json get_history(std::int64_t max_id = 0, const std::string& business = "",
                   std::int64_t view_at = 0, const std::string& type_filter = "all", int ps = 20);
  // The saved position in seconds; 0 when there is none or anything fails.
  std::int64_t get_video_progress_from_history(
      std::optional<std::int64_t> aid = std::nullopt,
      const std::optional<std::string>& bvid = std::nullopt,
      std::optional<std::int64_t> cid = std::nullopt) noexcept;
  Json report_video_progress(std::int64_t aid, std::int64_t cid, double progress = 0);
  Json report_play_history(std::int64_t cid, std::int64_t aid);
  Json get_toview_list();
  Json add_toview(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt);
  Json del_toview(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt);
  Json clear_toview();
  Json clear_history();
  Json get_coin_list(std::optional<std::int64_t> vmid = std::nullopt, int pn = 1, int ps = 50);
  Json get_like_list(std::optional<std::int64_t> vmid = std::nullopt, int pn = 1, int ps = 50);
  Json get_user_favorites(std::optional<std::int64_t> vid = std::nullopt);
  // add_media_ids / del_media_ids: null (not given), a list of ids, or one value
  // (a number, or a text of comma-separated ids).
  Json add_to_favorite(const std::optional<std::string>& bvid = std::nullopt,
                       std::optional<std::int64_t> aid = std::nullopt,
                       std::optional<std::int64_t> fid = std::nullopt,
                       const Json& add_media_ids = nullptr);
  Json remove_from_favorite(const std::optional<std::string>& bvid = std::nullopt,
                            std::optional<std::int64_t> aid = std::nullopt,
                            std::optional<std::int64_t> fid = std::nullopt,
                            const Json& del_media_ids = nullptr);
  Json create_favorite_folder(const std::string& title, const std::string& description = "");
  Json get_favorite_videos(std::int64_t fid, int pn = 1, int ps = 20,
                           const std::string& keyword = "");
  Json delete_favorite_folder(std::int64_t media_id);
  Json rename_favorite_folder(std::int64_t media_id, const std::string& new_title,
                              const std::optional<std::string>& description = std::nullopt);

  // ---- comment, dynamic and article endpoints -----------------------------
  Json get_video_comments(std::int64_t oid, int comment_type = 1, int pn = 1, int ps = 20,
                          int sort = 0);
  Json get_comment_replies(std::int64_t oid, std::int64_t root_rpid, int pn = 1, int ps = 20,
                           int type = 1);
  Json send_comment(std::int64_t oid, int comment_type, const std::string& message,
                    std::int64_t root = 0, std::int64_t parent = 0);
  Json like_comment(std::int64_t oid, int comment_type, std::int64_t rpid, bool like = true);
  Json delete_comment(std::int64_t oid, int comment_type, std::int64_t rpid);
  Json get_emote_list(const std::string& business = "reply");
  Json get_dynamic_all(const std::string& type_filter = "all", const std::string& offset = "",
                       int page = 1);
  Json like_dynamic(std::int64_t dynamic_id, bool like = true);
  Json repost_dynamic(std::int64_t dynamic_id, const std::string& content = "");
  Json get_article_list(std::int64_t mid, int pn = 1, int ps = 30,
                        const std::string& sort = "publish_time");

  // ---- live endpoints -----------------------------------------------------
  // The danmaku-server reply's data with `uid` added (see live_api.h).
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

  // ---- private message endpoints ------------------------------------------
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
  Json get_unread_message_count();
  // msg_key as the message carries it: a number (64-bit) or a text.
  bool recall_message(std::int64_t receiver_id, const Json& msg_key);
  // A fresh version-4 UUID, upper case.
  std::string _new_device_uuid();

  // ---- upload endpoints ---------------------------------------------------
  using UploadProgress =
      std::function<void(std::int64_t uploaded, std::int64_t total, double speed)>;

  // image_data: a data URL ("data:image..."), the path of an image file, or
  // the image's bytes.
  std::string upload_cover(const std::string& image_data, bool check_size = true,
                           int target_width = 1920, int target_height = 1080);
  // The cover read from a file: a text never stands for the image itself.
  // A file that is missing, unreadable, empty or too large fails with
  // "读取封面失败: " and the reason before anything is sent.
  std::string upload_cover_file(const std::string& path, bool check_size = true,
                                int target_width = 1920, int target_height = 1080);
  Json preupload(const std::string& filename, std::int64_t filesize,
                 const std::string& profile = "ugcfx/bup");
  std::string init_upload(const std::string& endpoint, const std::string& upos_uri,
                          const std::string& auth, std::int64_t filesize,
                          std::int64_t chunk_size, std::int64_t biz_id = 0);
  // chunks and start place the chunk in the file (the upload host checks them).
  std::string upload_chunk(const std::string& endpoint, const std::string& upos_uri,
                           const std::string& auth, const std::string& upload_id,
                           std::string chunk_data, int part_number,
                           std::int64_t total_size, int max_retries = 10,
                           double retry_delay = 3, std::int64_t chunks = 1,
                           std::int64_t start = 0);
  // name and biz_id are the file's and the pre-upload's (empty when not given).
  Json complete_upload(const std::string& endpoint, const std::string& upos_uri,
                       const std::string& auth, const std::string& upload_id, const Json& parts,
                       const std::string& name = "",
                       std::optional<std::int64_t> biz_id = std::nullopt);
  Json upload_video_file(const std::string& filepath, const UploadProgress& on_progress = nullptr,
                         int max_workers = 3);
  Json predict_types(const std::string& filename, const std::string& title = "",
                     const std::string& upload_id = "");
  Json predict_tags(const std::string& upload_id, std::int64_t subtype_id = 0,
                    const std::string& title = "", const std::string& description = "");
  // options: dynamic, open_elec, source, dolby, lossless_music, subtitle.
  Json submit_video(const Json& videos, const std::string& cover, const std::string& title,
                    int copyright, std::int64_t tid, const std::string& tag,
                    const std::string& desc, const Json& options = Json::object());
  Json get_my_videos(int pn = 1, int ps = 20);
  static std::string get_state_text(int state);
  // "https:" + endpoint + "/" + the path of upos_uri.
  static std::string _upload_url(const std::string& endpoint, const std::string& upos_uri);
  // The name the upload host gave the file: the last part of upos_uri
  // without its extension; the submission names each video by it.
  static std::string _upload_name(const std::string& upos_uri);
  std::string _upload_cover_bytes(std::string bytes, bool check_size, int target_width,
                                  int target_height, const std::string& csrf);
  // Turns cover bytes into the prepared JPEG (scaled, flattened onto white);
  // supplied by the upload feature, which owns the image codec. Throws on an
  // image it cannot read.
  std::function<std::string(const std::string& bytes, int target_width, int target_height)>
      cover_preparer;

  // The hosts, pins and trust this client talks with, for the program's other
  // connections (short links, downloads, WebSocket clients, the updater).
  std::shared_ptr<const NetworkConfig> network_config() const;

  // ---- members --------------------------------------------------------------
  std::shared_ptr<HttpSession> sess;
  int retries;
  double backoff;
  // Seconds that all tries of one retried call may take together (0: no
  // limit beyond each try's own time-out).
  double call_deadline_seconds = 20.0;
  Runtime rt;
  std::unique_ptr<WbiSigner> signer;
  AppSigner app_signer;
  const std::string APP_KEY;
  const std::string APP_SEC;

 private:
  std::pair<Json, long> _request_with_retry(HttpRequest request);
};

}  // namespace vorlent::service
