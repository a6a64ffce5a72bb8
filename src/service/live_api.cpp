// The live interfaces: stream URL, room and anchor information, the danmaku
// server record, sending a danmaku, areas, area room lists, followed rooms
// and the live-room search.
#include "service/live_api.h"

#include "service/api/discovery_api.h"
#include "service/api/users_api.h"
#include "service/internal/client_core.h"

#include "common/log.h"
#include "service/direct_form.h"
#include "service/endpoint_codes.h"

namespace vorlent::service {

using detail::FormFields;
using detail::payload_or_throw;
using detail::post_form_once;
using detail::reply_code;

namespace {

constexpr double kDanmakuPost = 10.0;

// The Android app build the app-side room list is asked as.
constexpr const char* kAndroidBuild = "7820400";
constexpr const char* kAndroidUserAgent =
    "Mozilla/5.0 BiliDroid/7.82.0 (vorlent@localhost) os/android model/Android "
    "mobi_app/android build/7820400 channel/bili innerVer/7820410 osVer/14 network/2";

std::string live_api(std::string_view path) { return url_of(Host::LiveApi, path); }
std::string room_page(std::int64_t room_id) {
  return host_url(Host::LiveSite) + "/" + std::to_string(room_id);
}
std::string live_root() { return host_url(Host::LiveSite) + "/"; }

struct SendCodeText {
  std::int64_t code;
  const char* text;
};
constexpr SendCodeText kSendCodeTexts[] = {
    {-101, "账号未登录,无法发送弹幕"}, {-111, "CSRF验证失败"},        {10030, "您被禁言了"},
    {10031, "发送弹幕过于频繁"},       {11000, "弹幕内容包含敏感词"},
};

}  // namespace

std::string live_danmaku_send_error(std::int64_t code, const std::string& message) {
  for (const auto& row : kSendCodeTexts)
    if (row.code == code) return row.text;
  return "发送弹幕失败: " + std::to_string(code) + " " + message;
}

Json LiveApi::get_live_room_play_url(std::int64_t room_id, int qn, const std::string& platform) {
  Params params{
      {"cid", room_id}, {"platform", platform}, {"qn", qn}, {"https_url_req", 1}, {"ptype", 16}};
  Json reply = core_._get_json_with_retry(live_api("/room/v1/Room/playUrl"), params,
                                    {{"Referer", room_page(room_id)}})
                   .first;
  return _payload(std::move(reply), "获取直播播放地址");
}

Json LiveApi::get_live_room_info(std::int64_t room_id) {
  Json reply = core_._get_json_with_retry(live_api("/room/v1/Room/get_info"), {{"room_id", room_id}},
                                    {{"Referer", live_root()}})
                   .first;
  return _payload(std::move(reply), "获取直播间信息");
}

LiveApi::DanmuInfo LiveApi::get_live_danmu_info(std::int64_t room_id) {
  core_._ensure_base_cookies();
  Params params{{"id", room_id}, {"type", 0}};
  try {
    params = core_._add_wbi_sign(params);
  } catch (const std::exception& e) {
    log_warning(std::string("弹幕服务器信息签名失败，使用未签名参数: ") + e.what());
  }
  Json reply = core_._get_json_with_retry(live_api("/xlive/web-room/v1/index/getDanmuInfo"), params,
                                    {{"Referer", room_page(room_id)}})
                   .first;
  DanmuInfo info = _payload(std::move(reply), "获取弹幕服务器信息");
  if (!info.is_object()) info = Json::object();
  std::int64_t uid = 0;
  try {
    uid = int_at(users_.get_user_info(), "mid", 0);
  } catch (...) {
    uid = 0;  // anonymous connections are allowed; the live client joins with uid 0
  }
  info["uid"] = uid;
  return info;
}

bool LiveApi::send_live_danmaku(std::int64_t room_id, const std::string& msg, std::int64_t color,
                                   int fontsize, int mode, int dm_type) {
  std::string csrf = core_._get_csrf();
  FormFields form{{"roomid", std::to_string(room_id)},
                  {"msg", msg},
                  {"rnd", std::to_string(core_.rt.unix_time())},
                  {"color", std::to_string(color)},
                  {"fontsize", std::to_string(fontsize)},
                  {"mode", std::to_string(mode)},
                  {"bubble", "0"},
                  {"room_type", "0"},
                  {"jumpfrom", "0"},
                  {"reply_mid", "0"},
                  {"reply_attr", "0"},
                  {"replay_dmid", ""},
                  {"reply_type", "0"},
                  {"reply_uname", ""},
                  {"dm_type", std::to_string(dm_type)},
                  {"csrf", csrf},
                  {"csrf_token", csrf}};
  Headers headers{{"Referer", room_page(room_id)},
                  {"Origin", host_url(Host::LiveSite)},
                  {"Content-Type", "application/x-www-form-urlencoded"}};
  Json reply = post_form_once(*core_.sess, live_api("/msg/send"), form, headers, kDanmakuPost);
  std::int64_t code = reply_code(reply);
  if (code != 0) throw BiliApiError(live_danmaku_send_error(code, _envelope_message(reply)));
  return true;
}

Json LiveApi::get_live_area_list() {
  Json reply = core_._get_json_with_retry(live_api("/xlive/web-interface/v1/index/getWebAreaList"),
                                    {{"source_id", 2}}, {{"Referer", live_root()}})
                   .first;
  return _payload(std::move(reply), "获取直播分区列表");
}

Json LiveApi::get_live_room_list_by_area(std::int64_t parent_area_id, std::int64_t area_id,
                                            int page, int page_size, const std::string& sort_type) {
  Params app{{"parent_area_id", parent_area_id},
             {"area_id", area_id},
             {"pn", page},
             {"ps", page_size},
             {"sort_type", sort_type.empty() ? std::string("online") : sort_type},
             {"device", "android"},
             {"mobi_app", "android"},
             {"platform", "android"},
             {"build", kAndroidBuild},
             {"ts", core_.rt.unix_time()}};
  Headers app_headers{
      {"User-Agent", kAndroidUserAgent}, {"Referer", live_root()}, {"app-key", "android"}};
  // HTTP and network failures of the app list are raised; only a refusal in
  // the envelope falls back to the web list.
  Json reply = core_._get_json_with_retry(live_api("/xlive/app-interface/v2/second/getList"),
                                    core_.app_signer.sign(app), app_headers)
                   .first;
  if (reply_code(reply) == 0) return _payload(std::move(reply), "获取直播间列表");
  log_info("直播间列表(app)返回 " + std::to_string(reply_code(reply)) + "，改用网页列表");

  Params web{{"platform", "web"},      {"parent_area_id", parent_area_id},
             {"cate_id", 0},           {"area_id", area_id},
             {"page", page},           {"page_size", page_size},
             {"sort_type", sort_type}, {"tag_version", 1}};
  Json web_reply =
      core_._get_json_with_retry(live_api("/room/v3/area/getRoomList"), web,
                           {{"Referer", live_root()}, {"Origin", host_url(Host::LiveSite)}})
          .first;
  std::int64_t code = reply_code(web_reply);
  if (code != 0)
    throw BiliApiError("获取直播间列表失败: " + std::to_string(code) + " " +
                       _envelope_message(web_reply));
  return _payload(std::move(web_reply), "获取直播间列表");
}

Json LiveApi::get_live_followed_list(int page, int page_size) {
  Json reply =
      core_._get_json_with_retry(live_api("/xlive/web-ucenter/v1/xfetter/GetWebList"),
                           {{"page", page}, {"page_size", page_size}}, {{"Referer", live_root()}})
          .first;
  return payload_or_throw(std::move(reply), "获取关注直播列表", {{-101, "账号未登录"}});
}

Json LiveApi::search_live_rooms(const std::string& keyword, int page, int page_size) {
  return discovery_.search_videos(keyword, page, page_size, "live_room");
}

Json LiveApi::get_live_user_info(std::int64_t room_id) {
  Json reply = core_._get_json_with_retry(live_api("/live_user/v1/UserInfo/get_anchor_in_room"),
                                    {{"roomid", room_id}}, {{"Referer", room_page(room_id)}})
                   .first;
  return _payload(std::move(reply), "获取主播信息");
}

}  // namespace vorlent::service
