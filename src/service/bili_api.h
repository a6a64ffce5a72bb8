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

  // ---- video endpoints ----------------------------------------------------

  // ---- AI summary ---------------------------------------------------------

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

  // ---- library endpoints --------------------------------------------------

  // ---- comment, dynamic and article endpoints -----------------------------

  // ---- live endpoints -----------------------------------------------------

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
  Json preupload(const std::string& filename, std::int64_t filesize,
                 const std::string& profile = "ugcfx/bup");
  std::string init_upload(const std::string& endpoint, const std::string& upos_uri,
                          const std::string& auth, std::int64_t filesize,
                          std::int64_t chunk_size, std::int64_t biz_id = 0);
  // chunks and start place the chunk in the file (the upload host checks them).
  std::string upload_chunk(const std::string& endpoint, const std::string& upos_uri,
                           const std::string& auth, const std::string& upload_id,
                           const std::string& chunk_data, int part_number,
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
  // Turns cover bytes into the prepared JPEG (scaled, flattened onto white);
  // supplied by the upload feature, which owns the image codec. Throws on an
  // image it cannot read.
  std::function<std::string(const std::string& bytes, int target_width, int target_height)>
      cover_preparer;

  // ---- members --------------------------------------------------------------
  std::shared_ptr<HttpSession> sess;
  int retries;
  double backoff;
  Runtime rt;
  std::unique_ptr<WbiSigner> signer;
  AppSigner app_signer;
  const std::string APP_KEY;
  const std::string APP_SEC;

 private:
  std::pair<Json, long> _request_with_retry(HttpRequest request);
};

}  // namespace vorlent::service
