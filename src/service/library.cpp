// The account's own library: likes, coins and triple likes, history and the
// saved position, position reports, to-view, coin and like records, and the
// favourite folders with their contents.
#include <cmath>
#include <sstream>
#include <vector>

#include "common/log.h"
#include "service/api/library_api.h"
#include "service/internal/client_core.h"
#include "service/api/video_api.h"
#include "service/api/users_api.h"
#include "service/direct_form.h"
#include "service/endpoint_codes.h"

namespace vorlent::service {

using detail::api;
using detail::payload_or_throw;
using detail::kPostTimeout;
using detail::post_form_once;
using detail::reply_code;

namespace {

constexpr double kShortPost = 10.0;
constexpr int kFavoriteVideoType = 2;

constexpr std::pair<std::int64_t, const char*> kTripleLikeCodes[] = {
    {-101, "账号未登录"},
    {-111, "CSRF验证失败"},
    {34005, "已经投过币了，无法再次三连"},
    {71000, "硬币不足"},
};

// Adds bvid when given, else aid.
void add_video_id(Params& form, const std::string& bvid, std::int64_t aid) {
  if (!bvid.empty())
    form["bvid"] = bvid;
  else
    form["aid"] = aid;
}

bool has_id(const std::string& bvid, std::int64_t aid) { return !bvid.empty() || aid != 0; }

// "错误码: C, 错误信息: M", the detail of the favourite calls' failures.
std::string code_and_message(const Json& reply, std::int64_t& code) {
  const Json& c = member(reply, "code");
  code = c.is_number() ? as_int(c, -1) : -1;
  std::string message = text_at(reply, "message");
  if (message.empty()) message = "未知错误";
  return "错误码: " + std::to_string(code) + ", 错误信息: " + message;
}

// The ids of a list (or set) of ids, or the comma-separated parts of any other
// value's text; empty parts are dropped.
std::vector<std::string> id_texts(const Json& ids) {
  std::vector<std::string> out;
  if (ids.is_null()) return out;
  if (ids.is_array()) {
    for (const Json& v : ids) {
      std::string t = as_text(v);
      if (!t.empty()) out.push_back(t);
    }
    return out;
  }
  std::string text = ids.is_boolean() ? std::string(ids.get<bool>() ? "1" : "0") : as_text(ids);
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    auto b = part.find_first_not_of(" \t");
    auto e = part.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(part.substr(b, e - b + 1));
  }
  return out;
}

std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

}  // namespace

// ---- likes and coins --------------------------------------------------------

bool LibraryApi::like_video(const std::optional<std::string>& bvid_arg,
                            std::optional<std::int64_t> aid_arg, bool like) {
  const std::string bvid = bvid_arg.value_or("");
  const std::int64_t aid = aid_arg.value_or(0);
  if (!has_id(bvid, aid)) throw BiliApiError("必须提供bvid或aid");
  Params form{{"like", like ? 1 : 2}, {"csrf", core_._get_csrf()}};
  add_video_id(form, bvid, aid);
  Json reply = post_form_once(*core_.sess, api("/x/web-interface/archive/like"), form, {}, kShortPost);
  _payload(reply, "点赞");
  return true;
}

bool LibraryApi::coin_video(const std::optional<std::string>& bvid_arg,
                            std::optional<std::int64_t> aid_arg, int multiply, bool like) {
  const std::string bvid = bvid_arg.value_or("");
  const std::int64_t aid = aid_arg.value_or(0);
  if (!has_id(bvid, aid)) throw BiliApiError("必须提供bvid或aid");
  Params form{{"multiply", multiply}, {"select_like", like ? 1 : 0}, {"csrf", core_._get_csrf()}};
  add_video_id(form, bvid, aid);
  Json reply = post_form_once(*core_.sess, api("/x/web-interface/coin/add"), form, {}, kShortPost);
  _payload(reply, "投币");
  return true;
}

LibraryApi::TripleLikeResult LibraryApi::triple_like(const std::optional<std::string>& bvid_arg,
                                                     std::optional<std::int64_t> aid_arg) {
  const std::string bvid = bvid_arg.value_or("");
  std::int64_t aid = aid_arg.value_or(0);
  if (!has_id(bvid, aid)) throw BiliApiError("必须提供 bvid 或 aid");
  if (aid == 0) {
    Json info;
    try {
      info = video_.get_video_info(bvid);
    } catch (const std::exception& e) {
      throw BiliApiError(std::string("获取视频信息失败: ") + e.what());
    }
    aid = int_at(info, "aid");
    if (aid == 0) throw BiliApiError("获取视频信息失败: 无法获取视频aid");
  }
  Params form{{"aid", aid}, {"csrf", core_._get_csrf()}};
  Json reply = post_form_once(*core_.sess, api("/x/web-interface/archive/like/triple"), form, {},
                              kPostTimeout);
  if (std::int64_t code = reply_code(reply); code != 0) {
    std::string message = text_at(reply, "message");
    for (const auto& [known, text] : kTripleLikeCodes)
      if (known == code) throw BiliApiError(text);
    if (code == -400) throw BiliApiError("请求错误: " + message);
    throw BiliApiError("一键三连失败: " + (message.empty() ? std::string("未知错误") : message));
  }
  const Json& data = member(reply, "data");
  auto flag = [&](const char* key) { return as_int(member(data, key), 0) != 0; };
  return Json{{"like", flag("like")},
              {"coin", flag("coin")},
              {"fav", flag("fav")},
              {"multiply", int_at(data, "multiply", 0)}};
}

// ---- history, positions and to-view ---------------------------------------

Json LibraryApi::get_history(std::int64_t max_id, const std::string& business, std::int64_t view_at,
                             const std::string& type_filter, int ps) {
  Params params{{"ps", ps}};
  if (max_id != 0) params["max"] = max_id;
  if (!business.empty()) params["business"] = business;
  if (view_at != 0) params["view_at"] = view_at;
  if (type_filter != "all") params["type"] = type_filter;
  Json reply = core_._get_json_with_retry(api("/x/web-interface/history/cursor"), params).first;
  return _payload(std::move(reply), "获取历史记录");
}

std::int64_t LibraryApi::get_video_progress_from_history(
    std::optional<std::int64_t> aid_arg, const std::optional<std::string>& bvid_arg,
    std::optional<std::int64_t> cid_arg) noexcept {
  try {
    const std::int64_t aid = aid_arg.value_or(0), cid = cid_arg.value_or(0);
    const std::string bvid = bvid_arg.value_or("");
    Json data = get_history(0, "", 0, "archive", 30);
    const Json& list = member(data, "list");
    if (!list.is_array()) return 0;
    for (const Json& entry : list) {
      const Json& h = member(entry, "history");
      // The oid of live rooms, articles and article lists is not a video's aid.
      std::string business = text_at(h, "business");
      if (!business.empty() && business != "archive" && business != "pgc") continue;
      bool by_aid = aid != 0 && int_at(h, "oid") == aid;
      bool by_bvid = !bvid.empty() && text_at(h, "bvid") == bvid;
      if (!by_aid && !by_bvid) continue;
      std::int64_t entry_cid = int_at(h, "cid");
      if (cid != 0 && entry_cid != 0 && entry_cid != cid) continue;
      return int_at(entry, "progress", 0);
    }
  } catch (const std::exception& e) {
    log_warning(std::string("获取播放进度失败: ") + e.what());
  } catch (...) {
    log_warning("获取播放进度失败");
  }
  return 0;
}

Json LibraryApi::report_video_progress(std::int64_t aid, std::int64_t cid, double progress) {
  // Whole seconds, the fraction dropped.
  std::int64_t seconds = std::isfinite(progress) ? static_cast<std::int64_t>(progress) : 0;
  Params form{{"aid", aid}, {"cid", cid}, {"progress", seconds}, {"csrf", core_._get_csrf()}};
  Json reply = post_form_once(*core_.sess, api("/x/v2/history/report"), form, {}, kPostTimeout);
  _payload(reply, "上报播放进度");
  return reply;
}

Json LibraryApi::report_play_history(std::int64_t cid, std::int64_t aid) {
  return report_video_progress(aid, cid, 0);
}

Json LibraryApi::get_toview_list() {
  Json reply = core_._get_json_with_retry(api("/x/v2/history/toview")).first;
  return _payload(std::move(reply), "获取稍后再看");
}

namespace {
// Adding to and removing from the to-view list differ in path and wording.
Json change_toview(ClientCore& client, const char* path, const char* action,
                   const std::optional<std::string>& bvid_arg,
                   std::optional<std::int64_t> aid_arg) {
  const std::string bvid = bvid_arg.value_or("");
  const std::int64_t aid = aid_arg.value_or(0);
  if (!has_id(bvid, aid)) throw BiliApiError("必须提供 bvid 或 aid");
  Params form{{"csrf", client._get_csrf()}};
  add_video_id(form, bvid, aid);
  Json reply = post_form_once(*client.sess, api(path), form, {}, kPostTimeout);
  ApiFamily::_payload(reply, action);
  return reply;
}
}  // namespace

Json LibraryApi::add_toview(const std::optional<std::string>& bvid_arg,
                            std::optional<std::int64_t> aid_arg) {
  return change_toview(core_, "/x/v2/history/toview/add", "添加稍后再看", bvid_arg, aid_arg);
}

Json LibraryApi::del_toview(const std::optional<std::string>& bvid_arg,
                            std::optional<std::int64_t> aid_arg) {
  return change_toview(core_, "/x/v2/history/toview/del", "删除稍后再看", bvid_arg, aid_arg);
}

Json LibraryApi::clear_toview() {
  Json reply = post_form_once(*core_.sess, api("/x/v2/history/toview/clear"),
                              Params{{"csrf", core_._get_csrf()}}, {}, kPostTimeout);
  _payload(reply, "清空稍后再看");
  return reply;
}

Json LibraryApi::clear_history() {
  Json reply = post_form_once(*core_.sess, api("/x/v2/history/clear"),
                              Params{{"csrf", core_._get_csrf()}}, {}, kPostTimeout);
  _payload(reply, "清空观看历史");
  return reply;
}

Json LibraryApi::get_coin_list(std::optional<std::int64_t> vmid_arg, int pn, int ps) {
  std::int64_t vmid = vmid_arg.value_or(0);
  if (vmid == 0) vmid = int_at(users_.get_user_info(), "mid");
  Json reply =
      core_._get_json_with_retry(api("/x/space/coin/video"), {{"vmid", vmid}, {"pn", pn}, {"ps", ps}})
          .first;
  return _payload(std::move(reply), "获取投币记录");
}

Json LibraryApi::get_like_list(std::optional<std::int64_t> vmid_arg, int pn, int ps) {
  std::int64_t vmid = vmid_arg.value_or(0);
  if (vmid == 0) vmid = int_at(users_.get_user_info(), "mid");
  Json reply =
      core_._get_json_with_retry(api("/x/space/like/video"), {{"vmid", vmid}, {"pn", pn}, {"ps", ps}})
          .first;
  return _payload(std::move(reply), "获取点赞记录");
}

// ---- favourite folders --------------------------------------------------------

Json LibraryApi::get_user_favorites(std::optional<std::int64_t> vid_arg) {
  const std::int64_t vid = vid_arg.value_or(0);
  std::pair<Json, long> answer;
  if (vid != 0) {
    answer = core_._get_json_with_retry(api("/x/v3/fav/folder/created/by-video"), {{"aid", vid}});
  } else {
    std::int64_t mid = 0;
    try {
      mid = int_at(users_.get_user_info(), "mid");
    } catch (const BiliApiError&) {
      mid = 0;
    }
    if (mid == 0) throw BiliApiError("获取收藏夹列表需要用户登录");
    answer = core_._get_json_with_retry(api("/x/v3/fav/folder/created/list-all"), {{"up_mid", mid}});
  }
  const Json& reply = answer.first;
  std::int64_t code = 0;
  std::string detail = code_and_message(reply, code);
  if (code != 0) {
    if (code == -101) detail += " (用户未登录或登录状态已过期)";
    throw BiliApiError("获取收藏夹列表失败: " + detail);
  }
  const Json& data = member(reply, "data");
  return data.is_null() ? Json::object() : data;
}

Json LibraryApi::add_to_favorite(const std::optional<std::string>& bvid_arg,
                                 std::optional<std::int64_t> aid_arg,
                                 std::optional<std::int64_t> fid_arg, const Json& add_media_ids) {
  const std::string bvid = bvid_arg.value_or("");
  const std::int64_t aid = aid_arg.value_or(0), fid = fid_arg.value_or(0);
  if (!has_id(bvid, aid)) throw BiliApiError("必须提供 bvid 或 aid");
  std::int64_t target = fid;
  if (target == 0) {
    Json folders = get_user_favorites();
    const Json& list = member(folders, "list");
    if (!list.is_array() || list.empty()) throw BiliApiError("没有可用的收藏夹");
    const Json* chosen = &list.front();
    for (const Json& folder : list)
      if (text_at(folder, "title") == "默认收藏夹" && int_at(folder, "id") != 0) {
        chosen = &folder;
        break;
      }
    target = int_at(*chosen, "id");
  }
  std::int64_t rid = aid;
  if (!bvid.empty()) {
    rid = int_at(video_.get_video_info(bvid), "aid");
    if (rid == 0) throw BiliApiError("无法获取视频aid");
  }
  std::vector<std::string> ids{std::to_string(target)};
  for (auto& id : id_texts(add_media_ids)) ids.push_back(id);
  Params form{{"csrf", core_._get_csrf()},
              {"platform", "web"},
              {"rid", rid},
              {"type", kFavoriteVideoType},
              {"add_media_ids", join_ids(ids)}};
  if (!bvid.empty()) form["bvid"] = bvid;
  Json reply = post_form_once(*core_.sess, api("/x/v3/fav/resource/deal"), form, {}, kPostTimeout);
  std::int64_t code = 0;
  std::string detail = code_and_message(reply, code);
  if (code != 0) {
    if (code == -101) detail += " (可能是未登录或登录状态已过期)";
    if (code == -112) detail += " (可能需要验证码)";
    if (code == 11008) detail += " (视频不存在或已被删除)";
    throw BiliApiError("收藏视频失败: " + detail);
  }
  return reply;
}

Json LibraryApi::remove_from_favorite(const std::optional<std::string>& bvid_arg,
                                      std::optional<std::int64_t> aid_arg,
                                      std::optional<std::int64_t> fid_arg,
                                      const Json& del_media_ids) {
  const std::string bvid = bvid_arg.value_or("");
  const std::int64_t aid = aid_arg.value_or(0), fid = fid_arg.value_or(0);
  if (!has_id(bvid, aid)) throw BiliApiError("必须提供 bvid 或 aid");
  std::int64_t rid = aid;
  if (!bvid.empty()) {
    rid = int_at(video_.get_video_info(bvid), "aid");
    if (rid == 0) throw BiliApiError("无法获取视频 aid");
  }
  std::vector<std::string> ids;
  if (fid != 0) ids.push_back(std::to_string(fid));
  for (auto& id : id_texts(del_media_ids)) ids.push_back(id);
  if (ids.empty()) {
    Json folders;
    try {
      folders = get_user_favorites(rid);
    } catch (const BiliApiError&) {
      folders = get_user_favorites();
    }
    const Json& list = member(folders, "list");
    if (list.is_array())
      for (const Json& folder : list)
        for (const char* key : {"id", "media_id", "fid"})
          if (std::int64_t id = int_at(folder, key); id != 0) {
            ids.push_back(std::to_string(id));
            break;
          }
  }
  if (ids.empty()) throw BiliApiError("该视频不在任何收藏夹中");
  Params form{{"csrf", core_._get_csrf()}, {"platform", "web"},
              {"rid", rid},          {"type", kFavoriteVideoType},
              {"add_media_ids", ""}, {"del_media_ids", join_ids(ids)}};
  if (!bvid.empty()) form["bvid"] = bvid;
  Json reply = post_form_once(*core_.sess, api("/x/v3/fav/resource/deal"), form, {}, kPostTimeout);
  _payload(reply, "取消收藏");
  return reply;
}

Json LibraryApi::create_favorite_folder(const std::string& title, const std::string& description) {
  Params form{{"title", title}, {"csrf", core_._get_csrf()}, {"intro", description}};
  Json reply = post_form_once(*core_.sess, api("/x/v3/fav/folder/add"), form, {}, kPostTimeout);
  return _payload(std::move(reply), "创建收藏夹");
}

Json LibraryApi::get_favorite_videos(std::int64_t fid, int pn, int ps, const std::string& keyword) {
  Params params{{"media_id", fid}, {"pn", pn}, {"ps", ps}, {"order", "mtime"}, {"type", 0}};
  if (!keyword.empty()) params["keyword"] = keyword;
  Json reply = core_._get_json_with_retry(api("/x/v3/fav/resource/list"), params).first;
  return _payload(std::move(reply), "获取收藏夹视频");
}

Json LibraryApi::delete_favorite_folder(std::int64_t media_id) {
  Params form{{"media_ids", std::to_string(media_id)}, {"csrf", core_._get_csrf()}};
  Json reply = post_form_once(*core_.sess, api("/x/v3/fav/folder/del"), form, {}, kPostTimeout);
  return _payload(std::move(reply), "删除收藏夹");
}

Json LibraryApi::rename_favorite_folder(std::int64_t media_id, const std::string& new_title,
                                        const std::optional<std::string>& description) {
  Params form{{"media_id", std::to_string(media_id)}, {"title", new_title}, {"csrf", core_._get_csrf()}};
  if (description) form["intro"] = *description;
  Json reply = post_form_once(*core_.sess, api("/x/v3/fav/folder/edit"), form, {}, kPostTimeout);
  return _payload(std::move(reply), "重命名收藏夹");
}

}  // namespace vorlent::service
