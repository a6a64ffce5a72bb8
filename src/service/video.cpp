// One video: information, parts, play URL and qualities, danmaku, related
// videos, the interactive-video walk and the bangumi calls.
#include <chrono>

#include "common/log.h"
#include "service/api/video_api.h"
#include "service/internal/client_core.h"
#include "service/api/users_api.h"
#include "service/endpoint_codes.h"
#include "service/text_parsers.h"

namespace vorlent::service {

namespace {

constexpr const char* kShortUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";

// An empty text counts as not given, so a bvid of "" together with an aid of 42 selects the video
// by aid.
bool given(const std::optional<std::string>& s) { return s && !s->empty(); }
// Id 0 counts as not given, just like an empty optional.
bool given(const std::optional<std::int64_t>& id) { return id && *id != 0; }

// bvid when given, else aid under `aid_name`.
Params video_id_params(const std::optional<std::string>& bvid,
                       const std::optional<std::int64_t>& aid, const char* aid_name = "aid") {
  // When both ids are given, bvid wins and aid is not sent.
  if (given(bvid)) return {{"bvid", *bvid}};
  // Reads aid without a check, so callers run require_video_id first; dereferencing an empty
  // optional is undefined behaviour.
  return {{aid_name, *aid}};
}

void require_video_id(const std::optional<std::string>& bvid,
                      const std::optional<std::int64_t>& aid) {
  if (!given(bvid) && !given(aid)) throw BiliApiError("必须提供 bvid 或 aid");
}

// A query in the order given (the service's own clients send it so).
std::string with_ordered_query(const std::string& url,
                               const std::vector<std::pair<std::string, Json>>& fields) {
  // The url must not contain a query yet, because the first field is joined with '?'. Fields aid=5
  // and platform=pc give "url?aid=5&platform=pc".
  std::string out = url;
  char sep = '?';
  for (const auto& [k, v] : fields) {
    out += sep;
    out += form_encode(k) + "=" + form_encode(param_text(v));
    sep = '&';
  }
  return out;
}

std::string ordered_form(const std::vector<std::pair<std::string, Json>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Testing for empty output is enough to find the first field, since each field adds at least
    // its "=" sign. Fields type=1 and oid=9 give "type=1&oid=9".
    if (!out.empty()) out += '&';
    out += form_encode(k) + "=" + form_encode(param_text(v));
  }
  return out;
}

std::int64_t now_micros() {
  // The system clock is used because the value counts from the epoch; a steady clock has an
  // arbitrary starting point.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Has the same three keys as the normal result of get_video_quality_info, with each quality as a
// [code, text] pair, so readers handle both alike.
Json fallback_quality_info() {
  return {{"quality_list",
           {{16, "360P 流畅"},
            {32, "480P 清晰"},
            {64, "720P 高清"},
            {80, "1080P 高清"},
            {112, "1080P+ 高码率"},
            {120, "4K 超清"}}},
          {"current_quality", 64},
          {"audio_list", Json::array()}};
}

}  // namespace

// Works in two steps: it finds a cid if none was passed, then requests the signed play URL.
// Passing the cid saves the first request.
Json VideoApi::get_play_url(const std::optional<std::string>& bvid,
                              std::optional<std::int64_t> aid, std::optional<std::int64_t> cid,
                              int qn, int fnval) {
  require_video_id(bvid, aid);
  std::int64_t use_cid = cid.value_or(0);
  // A cid of 0 is treated like a missing one and is looked up.
  if (use_cid == 0) {
    Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/web-interface/view"),
                                      video_id_params(bvid, aid))
                     .first;
    Json view = _payload(std::move(reply), "获取视频信息");
    const Json& pages = member(view, "pages");
    // The lookup takes the first part, so for a video with several parts the caller must pass the
    // cid of any other part it wants.
    if (!pages.is_array() || pages.empty()) throw BiliApiError("视频没有分P信息");
    // The cid goes into the query as an integer whatever form the reply used.
    use_cid = int_at(pages[0], "cid", 0);
    if (use_cid == 0) throw BiliApiError("无法获取cid");
  }
  Params params{{"cid", use_cid}, {"qn", qn}, {"fnval", fnval}, {"fnver", 0}, {"fourk", 1}};
  // This endpoint takes the numeric id under the name avid, hence the third argument; a bvid keeps
  // its name. The id has to be merged in before the parameters are signed below.
  for (auto& [k, v] : video_id_params(bvid, aid, "avid")) params[k] = v;
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/player/wbi/playurl"), core_._add_wbi_sign(params))
          .first;
  Json info = _payload(std::move(reply), "获取播放地址");
  // The code below writes info["_headers"], and indexing an array or a plain value with a text key
  // would throw.
  if (!info.is_object()) info = Json::object();
  // The service sends an absent flac stream and dolby list as null; readers
  // take them as missing and empty.
  if (info.contains("dash") && info["dash"].is_object()) {
    Json& dash = info["dash"];
    // The null flac key is removed altogether, so a test with contains is enough for readers.
    if (dash.contains("flac") && dash["flac"].is_null()) dash.erase("flac");
    // Only a null audio inside a dolby object becomes an empty list; a dolby that is itself null
    // stays as it came.
    if (dash.contains("dolby") && dash["dolby"].is_object() && dash["dolby"].contains("audio") &&
        dash["dolby"]["audio"].is_null())
      dash["dolby"]["audio"] = Json::array();
  }
  const Headers defaults = core_.sess->default_headers();  // a copy: keep it alive
  const std::string* ua = find_header(defaults, "User-Agent");
  // This key is added here and is not part of the service's reply. It carries the main site as
  // Referer and the session's User-Agent, or kDefaultUserAgent when the session has none.
  info["_headers"] = {{"Referer", host_url(Host::MainSite) + "/"},
                      {"User-Agent", ua ? *ua : std::string(kDefaultUserAgent)}};
  return info;
}

// Every std::exception raised inside the try block leads to the fixed list, including the error
// for a missing bvid and aid. Callers therefore cannot tell from the result that the request
// failed.
Json VideoApi::get_video_quality_info(const std::optional<std::string>& bvid,
                                        std::optional<std::int64_t> aid,
                                        std::optional<std::int64_t> cid) {
  try {
    Json info = get_play_url(bvid, aid, cid, 127, 16);
    const Json& codes = member(info, "accept_quality");
    const Json& texts = member(info, "accept_description");
    Json list = Json::array();
    if (codes.is_array()) {
      // Codes and descriptions are two parallel lists joined by index, and the codes decide the
      // length of the result.
      for (size_t i = 0; i < codes.size(); ++i) {
        std::int64_t code = as_int(codes[i], 0);
        std::string text = texts.is_array() && i < texts.size() ? as_text(texts[i]) : "";
        // A code without a description gets a made-up one. Codes [80, 64] with the single text
        // "1080P" give [80, "1080P"] and [64, "品质64"].
        if (!texts.is_array() || i >= texts.size()) text = "品质" + std::to_string(code);
        list.push_back({code, text});
      }
    }
    std::int64_t current = int_at(info, "quality", 0);
    const Json& dash = member(info, "dash");
    // A reply without a dash object yields an empty audio list, so the key is present in either
    // case.
    Json audio = dash.is_object() ? list_or_empty(member(dash, "audio")) : Json::array();
    return {{"quality_list", std::move(list)},
            {"current_quality", current != 0 ? current : 64},
            {"audio_list", std::move(audio)}};
  } catch (const std::exception& e) {
    log_warning(std::string("quality list unavailable, using the fixed one: ") + e.what());
    return fallback_quality_info();
  }
}

// The payload is returned unchanged; get_interactive_video_info reads its top-level cid when the
// caller passes none.
Json VideoApi::get_video_info(const std::optional<std::string>& bvid,
                                std::optional<std::int64_t> aid) {
  require_video_id(bvid, aid);
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/web-interface/view"),
                                    video_id_params(bvid, aid))
                   .first;
  return _payload(std::move(reply), "获取视频信息");
}

Json VideoApi::get_video_pagelist(const std::optional<std::string>& bvid,
                                    std::optional<std::int64_t> aid) {
  require_video_id(bvid, aid);
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/player/pagelist"),
                                    video_id_params(bvid, aid))
                   .first;
  // Goes through list_or_empty so that callers receive a list to iterate.
  return list_or_empty(_payload(std::move(reply), "获取分P列表"));
}

// The reply is an XML document, not a JSON envelope, so the HTTP status is checked here in place
// of the _payload call used elsewhere.
std::string VideoApi::get_danmaku(std::int64_t cid) {
  HttpRequest req;
  req.url = url_of(Host::Comment, "/" + std::to_string(cid) + ".xml");
  req.headers = {{"Referer", host_url(Host::MainSite) + "/"}, {"User-Agent", kShortUserAgent}};
  // The comment host sends the document deflate-compressed; the HTTP layer
  // inflates deflate and gzip bodies.
  HttpResponse res;
  // Only the size limit error is turned into a BiliApiError; other exceptions from send reach the
  // caller as they are.
  try {
    res = core_.sess->send(req);
  } catch (const BodyTooLargeError& e) {
    throw BiliApiError(std::string("获取弹幕失败: ") + e.what());
  }
  if (res.status != 200) throw BiliApiError("获取弹幕失败: HTTP " + std::to_string(res.status));
  return utf8_or_replaced(res.body);
}

Json VideoApi::get_video_related(const std::optional<std::string>& bvid,
                                   std::optional<std::int64_t> aid) {
  require_video_id(bvid, aid);
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/web-interface/archive/related"),
                                    video_id_params(bvid, aid))
                   .first;
  return list_or_empty(_payload(std::move(reply), "获取相关视频"));
}

Json VideoApi::send_danmaku(std::int64_t oid, const std::string& msg,
                              const std::optional<std::string>& bvid,
                              std::optional<std::int64_t> aid, std::int64_t progress,
                              std::int64_t color, int fontsize, int mode, int pool) {
  // Read once and used in both the query and the form, so the two copies match.
  const std::string csrf = core_._get_csrf();
  // The signature covers only these query fields. The form is built separately below and can
  // change without signing again.
  Params query = core_._add_wbi_sign({{"csrf", csrf}, {"web_location", 1315873}});

  Headers headers = core_.sess->default_headers();
  std::string referer;
  // The Referer names the page of the video: an aid of 42 gives a path of "/video/av42/". With
  // neither id the default headers are kept, since this call does not demand a video id.
  if (given(bvid)) referer = host_url(Host::MainSite) + "/video/" + *bvid + "/";
  else if (given(aid)) referer = host_url(Host::MainSite) + "/video/av" + std::to_string(*aid) + "/";
  if (!referer.empty()) headers = merge_headers(headers, {{"Referer", referer}});

  // A vector of pairs keeps the fields in the order written here, and ordered_form sends them in
  // that order.
  std::vector<std::pair<std::string, Json>> form{
      {"type", 1},         {"oid", oid},   {"msg", msg},   {"progress", progress},
      {"color", color},    {"fontsize", fontsize},         {"mode", mode},
      {"pool", pool},      {"rnd", now_micros()},          {"csrf", csrf}};
  if (given(bvid)) form.emplace_back("bvid", *bvid);
  else if (given(aid)) form.emplace_back("aid", *aid);

  HttpRequest req;
  req.method = "POST";
  req.url = url_of(Host::Api, "/x/v2/dm/post");
  req.query = std::move(query);
  req.headers = std::move(headers);
  // The body is already encoded text, so the content type below has to be set by hand to match it.
  req.body = ordered_form(form);
  req.content_type = "application/x-www-form-urlencoded";
  // Sent straight through the session and not through the retrying helper, so this function makes
  // a single send call per comment.
  HttpResponse res = core_.sess->send(req);
  Json reply = parse_json(res.body);
  // A body that is not JSON is reported with its HTTP status. A JSON body goes on to _payload
  // whatever the status was.
  if (reply.is_discarded())
    throw JsonParseError("POST /x/v2/dm/post, HTTP " + std::to_string(res.status));
  return _payload(std::move(reply), "发送弹幕");
}

// Either of two marks is enough: the is_stein_gate right, or bit 14 (16384) of attr. An attr of
// 16385 passes, because 16385 & 16384 is 16384.
bool VideoApi::is_interactive_video(const Json& video_info) {
  if (int_at(member(video_info, "rights"), "is_stein_gate", 0) == 1) return true;
  return (int_at(video_info, "attr", 0) & 16384) != 0;
}

Json VideoApi::get_player_info(std::int64_t aid, std::int64_t cid) {
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/player/v2"), {{"aid", aid}, {"cid", cid}}).first;
  return _payload(std::move(reply), "获取播放器信息");
}

// The service needs a graph version with each node request. If the caller has none, it is taken
// from the player information, which in turn needs a cid, so one call can make up to three
// requests.
Json VideoApi::get_interactive_video_info(std::int64_t aid, std::optional<std::int64_t> cid,
                                            std::int64_t edge_id,
                                            std::optional<std::int64_t> graph_version,
                                            const std::vector<std::int64_t>& choices,
                                            std::optional<std::int64_t> portal) {
  std::int64_t version = graph_version.value_or(0);
  // Tests for presence, not for 0: a version of 0 passed by the caller is sent as it is, without a
  // lookup.
  if (!graph_version) {
    try {
      std::int64_t use_cid = cid.value_or(0);
      // Likewise only a missing cid is looked up; a cid of 0 is passed on to the player call.
      if (!cid) use_cid = int_at(get_video_info(std::nullopt, aid), "cid", 0);
      Json player = get_player_info(aid, use_cid);
      version = int_at(member(player, "interaction"), "graph_version", 0);
      // A reply without an interaction block, or without a version in it, falls back to version 1.
      if (version == 0) version = 1;
    } catch (const BiliApiError&) {
      // Service errors pass through unchanged, keeping their own message. The handler below wraps
      // the other standard exceptions, so a failed lookup of either sort reaches the caller as a
      // BiliApiError.
      throw;
    } catch (const std::exception& e) {
      throw BiliApiError(std::string("获取互动视频graph_version失败: ") + e.what());
    }
  }
  // Choices 3 and 7 become "3,7". With no choices the text is empty, and the field is still sent.
  std::string chosen;
  for (std::int64_t c : choices) {
    if (!chosen.empty()) chosen += ',';
    chosen += std::to_string(c);
  }
  std::vector<std::pair<std::string, Json>> fields{{"aid", aid},
                                                   {"platform", "pc"},
                                                   {"graph_version", version},
                                                   {"portal", portal.value_or(0)},
                                                   {"screen", 0}};
  // An edge_id of 0 means no node was named, and the field is left out. It is added at this point
  // so that it stands before choices.
  if (edge_id != 0) fields.emplace_back("edge_id", edge_id);
  fields.emplace_back("choices", chosen);
  fields.emplace_back("buvid", core_.get_buvid());
  // The query is already part of the URL, so no parameters are passed; handing them over
  // separately would give up the fixed order.
  Json reply =
      core_._get_json_with_retry(with_ordered_query(url_of(Host::Api, "/x/stein/edgeinfo_v2"), fields))
          .first;
  return _payload(std::move(reply), "获取互动视频信息");
}

Json VideoApi::get_interactive_choices(std::int64_t aid, std::optional<std::int64_t> cid,
                                         std::int64_t edge_id,
                                         const std::vector<std::int64_t>& choices,
                                         std::optional<std::int64_t> portal) {
  // No version is passed, so it is looked up again on each call. A caller that already knows it
  // can use get_interactive_video_info directly.
  Json data = get_interactive_video_info(aid, cid, edge_id, std::nullopt, choices, portal);
  Json out_choices = Json::array();
  // This 0 and the 1 below are what the caller gets when the reply holds no questions.
  std::int64_t start_time_r = 0;
  std::int64_t pause_video = 1;
  const Json& questions = member(member(data, "edges"), "questions");
  if (questions.is_array()) {
    for (const Json& q : questions) {
      // The choices of all questions go into one list, but these two values are overwritten each
      // time, so the last question's values are returned. They are set before the list check, so a
      // question without choices counts too.
      start_time_r = int_at(q, "start_time_r", 0);
      pause_video = int_at(q, "pause_video", 1);
      const Json& list = member(q, "choices");
      if (!list.is_array()) continue;
      for (const Json& c : list)
        out_choices.push_back({{"id", int_at(c, "id", 0)},
                               {"option", text_at(c, "option")},
                               {"cid", int_at(c, "cid", 0)},
                               {"is_default", int_at(c, "is_default", 0)}});
    }
  }
  return {{"choices", std::move(out_choices)},
          {"start_time_r", start_time_r},
          {"pause_video", pause_video}};
}

Json VideoApi::get_interactive_current_node(std::int64_t aid, std::optional<std::int64_t> cid,
                                              std::int64_t edge_id,
                                              const std::vector<std::int64_t>& choices,
                                              std::optional<std::int64_t> portal) {
  Json data = get_interactive_video_info(aid, cid, edge_id, std::nullopt, choices, portal);
  const Json& stories = member(data, "story_list");
  // Points into data, which therefore has to outlive its use in the result below.
  const Json* picked = nullptr;
  if (stories.is_array() && !stories.empty()) {
    for (const Json& s : stories)
      if (int_at(s, "is_current", 0) == 1) {
        picked = &s;
        break;
      }
    // When no story is marked as current, the first one stands in. With an empty or missing list,
    // picked stays null.
    if (!picked) picked = &stories[0];
  }
  const Json& reply_edge = member(data, "edge_id");
  // The edge_id passed in is returned when the reply has none. Without any story, cid is null, so
  // it differs from a real number, while start_pos is 0. The Json wrappers give both branches of
  // the cid choice one type.
  return {{"title", text_at(data, "title")},
          {"edge_id", reply_edge.is_null() ? edge_id : as_int(reply_edge, edge_id)},
          {"cid", picked ? Json(int_at(*picked, "cid", 0)) : Json(nullptr)},
          {"start_pos", picked ? int_at(*picked, "start_pos", 0) : 0},
          {"is_leaf", int_at(data, "is_leaf", 0)}};
}

Json VideoApi::get_bangumi_info(std::optional<std::int64_t> season_id,
                                  std::optional<std::int64_t> ep_id) {
  Params params;
  // Only one id is sent, and season_id wins when both are given. As with videos, an id of 0 counts
  // as missing.
  if (given(season_id)) params["season_id"] = *season_id;
  else if (given(ep_id)) params["ep_id"] = *ep_id;
  else throw BiliApiError("必须提供 season_id 或 ep_id");
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/pgc/view/web/season"), params).first;
  // The bangumi endpoints under /pgc keep their payload under "result", so the key is named here
  // and in the play URL call below.
  return _payload(std::move(reply), "获取番剧信息", "result");
}

Json VideoApi::get_bangumi_play_url(std::int64_t cid, std::int64_t ep_id, int qn, int fnval) {
  Json reply = core_._get_json_with_retry(
                   url_of(Host::Api, "/pgc/player/web/playurl"),
                   {{"cid", cid}, {"ep_id", ep_id}, {"qn", qn}, {"fnval", fnval}, {"fourk", 1}})
                   .first;
  return _payload(std::move(reply), "获取番剧播放地址", "result");
}

Json VideoApi::get_user_bangumi_follow(int type_, int pn, int ps, int follow_status) {
  // The list belongs to the logged-in account, whose id is fetched first. If get_user_info throws,
  // for example because nobody is logged in, the list is not requested.
  std::int64_t vmid = int_at(users_.get_user_info(), "mid", 0);
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/space/bangumi/follow/list"),
                                    {{"type", type_},
                                     {"pn", pn},
                                     {"ps", ps},
                                     {"follow_status", follow_status},
                                     {"vmid", vmid}})
                   .first;
  return _payload(std::move(reply), "获取追番列表");
}

}  // namespace vorlent::service
