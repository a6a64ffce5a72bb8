// People: the login check, profile cards, relations, a user's uploads and
// posts, the VIP daily claims and the follow action.
#include "common/log.h"
#include "service/api/users_api.h"
#include "service/internal/client_core.h"
#include "service/endpoint_codes.h"

namespace vorlent::service {

using detail::envelope_code;
using detail::payload_or_throw;

namespace {

// The name is put in front of both the success and the failure text. An unknown type gets the
// general word instead of an error, so type 7 is still sent and its result reads "权益领取成功" or
// "权益领取失败: ...".
const char* privilege_name(int type) {
  switch (type) {
    case 1: return "B币券";
    case 2: return "会员购优惠券";
    case 3: return "漫画福利券";
    default: return "权益";
  }
}

// The three collection and series calls below send this as their Referer header.
std::string space_referer() { return host_url(Host::SpaceSite) + "/"; }

}  // namespace

Json UsersApi::get_user_info() {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/web-interface/nav")).first;
  // The table gives code -101 its own wording for this call.
  Json info = payload_or_throw(std::move(reply), "获取用户信息", {{-101, "账号未登录"}});
  // The service sends next_exp as "--" at the top level; the readers take a
  // next_exp of 0 as the top level, so the experience fields stay integers.
  if (info.is_object() && info.contains("level_info") && info["level_info"].is_object()) {
    // A reference, so the loop below writes into info itself and the corrected numbers are part of
    // what is returned.
    Json& level = info["level_info"];
    // Only keys that are present and not already numbers are rewritten. A next_exp of "--" becomes
    // 0, while a missing key stays missing.
    for (const char* key : {"current_level", "current_exp", "next_exp"})
      if (level.contains(key) && !level[key].is_number()) level[key] = as_int(level[key], 0);
  }
  return info;
}

// The outcome comes back as a flag and a text for display. A refusal by the service is an ordinary
// false result here, not an exception as in the calls that go through payload_or_throw; exceptions
// from the request itself are not caught.
std::pair<bool, std::string> UsersApi::vip_daily_experience() {
  Params form;
  std::string csrf = core_._get_csrf();
  // An empty token is left out of the form. The request is still sent, and the service's answer
  // decides the result.
  if (!csrf.empty()) form["csrf"] = csrf;
  Json reply = core_._post_json_with_retry(url_of(Host::Api, "/x/vip/experience/add"), form).first;
  // The code is compared again after envelope_code may have returned false, so it starts with a
  // definite value that is neither 0 nor 69198.
  std::int64_t code = -1;
  if (envelope_code(reply, code) && code == 0) return {true, "每日经验领取成功"};
  // An earlier claim on the same day also returns false; only the text tells it apart from a real
  // failure.
  if (code == 69198) return {false, "今日已领取经验"};
  return {false, "领取失败: " + _envelope_message(reply)};
}

// The type is passed on without a range check, so the service decides which values it accepts.
std::pair<bool, std::string> UsersApi::vip_receive_privilege(int privilege_type) {
  Params form{{"type", privilege_type}};
  std::string csrf = core_._get_csrf();
  if (!csrf.empty()) form["csrf"] = csrf;
  Json reply = core_._post_json_with_retry(url_of(Host::Api, "/x/vip/privilege/receive"), form).first;
  // Held as a std::string because the messages are built with +, which cannot join two C strings.
  std::string name = privilege_name(privilege_type);
  std::int64_t code = -1;
  if (envelope_code(reply, code) && code == 0) return {true, name + "领取成功"};
  return {false, name + "领取失败: " + _envelope_message(reply)};
}

// Fetches one page of the list per call; walking through the pages is left to the caller.
Json UsersApi::get_user_followings(std::int64_t vmid, int pn, int ps) {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/relation/followings"),
                                    {{"vmid", vmid}, {"pn", pn}, {"ps", ps}})
                   .first;
  // The privacy refusal has code 22115 here but 22118 in the followers call, so the two tables
  // cannot be shared.
  return payload_or_throw(std::move(reply), "获取关注列表",
                          {{-101, "账号未登录"}, {22115, "用户已设置隐私,无法查看"}});
}

Json UsersApi::get_user_followers(std::int64_t vmid, int pn, int ps) {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/relation/fans"),
                                    {{"vmid", vmid}, {"pn", pn}, {"ps", ps}})
                   .first;
  return payload_or_throw(std::move(reply), "获取粉丝列表",
                          {{-101, "账号未登录"}, {22118, "用户已设置隐私,无法查看"}});
}

// Flattens the reply: most fields come from the nested card object, but archive_count and follower
// are read from the payload around it.
Json UsersApi::get_user_card(std::int64_t mid) {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/web-interface/card"),
                                    {{"mid", mid}, {"photo", "true"}})
                   .first;
  Json data = payload_or_throw(std::move(reply), "获取用户信息", {{-404, "用户不存在"}, {-400, "请求错误"}});
  const Json& card = member(data, "card");
  // The service sends card.mid as a decimal text; 0 or junk falls back to
  // the id that was asked for.
  std::int64_t card_mid = int_at(card, "mid", 0);
  // Built with a fixed set of keys, so readers need not know the service's nesting: level is
  // lifted out of level_info, and the capitalised Official becomes official.
  return Json{
      {"mid", card_mid != 0 ? card_mid : mid},
      {"name", text_at(card, "name")},
      {"sex", text_at(card, "sex")},
      {"face", text_at(card, "face")},
      {"sign", text_at(card, "sign")},
      {"level", int_at(member(card, "level_info"), "current_level", 0)},
      {"official", object_or_empty(member(card, "Official"))},
      {"vip", object_or_empty(member(card, "vip"))},
      {"pendant", object_or_empty(member(card, "pendant"))},
      {"nameplate", object_or_empty(member(card, "nameplate"))},
      {"fans", int_at(card, "fans", 0)},
      {"friend", int_at(card, "friend", 0)},
      {"archive_count", int_at(data, "archive_count", 0)},
      {"follower", int_at(data, "follower", 0)},
  };
}

Json UsersApi::get_user_videos(std::int64_t mid, int pn, int ps, const std::string& order) {
  // The complete parameter set goes into the signing call. A field added or changed afterwards
  // would not be covered by the signature.
  Params signed_params =
      core_._add_wbi_sign({{"mid", mid}, {"pn", pn}, {"ps", ps}, {"order", order}});
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/space/wbi/arc/search"), signed_params).first;
  // No rotation here: the caller decides whether to try again.
  return payload_or_throw(std::move(reply), "获取用户视频", {{-412, "请求被拦截"}});
}

Json UsersApi::get_user_dynamics(std::int64_t host_mid, const std::string& offset) {
  Params params{
      {"host_mid", host_mid},
      {"features",
       "itemOpusStyle,listOnlyfans,opusBigCover,onlyfansVote,forwardListHidden,decorationCard,"
       "commentsNewVersion,onlyfansAssetsV2,ugcDelete,onlyfansQaCard"},
      {"timezone_offset", -480},
      {"platform", "web"},
  };
  // An empty offset is left out of the query, not sent as an empty value.
  if (!offset.empty()) params["offset"] = offset;
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/polymer/web-dynamic/v1/feed/space"), params,
                           {{"User-Agent",
                             "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36"}})
          .first;
  return _payload(std::move(reply), "获取用户动态");
}

Json UsersApi::get_user_seasons_series_list(std::int64_t mid, int page_num, int page_size) {
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/polymer/web-space/seasons_series_list"),
                           {{"mid", mid}, {"page_num", page_num}, {"page_size", page_size}},
                           {{"Referer", space_referer()}})
          .first;
  return _payload(std::move(reply), "获取合集列表");
}

// Seasons and series have separate endpoints with different paging names: page_num and page_size
// here, pn and ps for a series.
Json UsersApi::get_season_video_list(std::int64_t mid, std::int64_t season_id, int page_num,
                                       int page_size) {
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/polymer/web-space/seasons_archives_list"),
                           {{"mid", mid},
                            {"season_id", season_id},
                            {"page_num", page_num},
                            {"page_size", page_size}},
                           {{"Referer", space_referer()}})
          .first;
  return _payload(std::move(reply), "获取合集视频");
}

Json UsersApi::get_series_video_list(std::int64_t mid, std::int64_t series_id, int pn, int ps) {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/series/archives"),
                                    {{"mid", mid}, {"series_id", series_id}, {"pn", pn}, {"ps", ps}},
                                    {{"Referer", space_referer()}})
                   .first;
  return _payload(std::move(reply), "获取系列视频");
}

// Unlike the reading calls, this one returns the whole reply envelope and not just its payload.
Json UsersApi::follow_user(std::int64_t mid, bool follow) {
  // One endpoint serves both directions: act is 1 to follow and 2 to unfollow. The post goes
  // through _direct_post, not the retrying helper, and the csrf field is sent even when the token
  // is empty.
  Json reply = core_._direct_post(url_of(Host::Api, "/x/relation/modify"),
                            {{"fid", mid}, {"act", follow ? 1 : 2}, {"re_src", 11},
                             {"csrf", core_._get_csrf()}});
  // Called only for its check of the reply; the result is dropped. The reply is passed without
  // std::move because it is returned on the next line.
  _payload(reply, "关注操作");
  return reply;
}

Json UsersApi::get_user_relation(std::int64_t mid) {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/relation"), {{"fid", mid}}).first;
  return _payload(std::move(reply), "查询关系");
}

}  // namespace vorlent::service
