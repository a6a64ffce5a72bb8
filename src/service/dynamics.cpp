// The feed of followed users' dynamics, liking and reposting a dynamic, and a
// user's articles.
#include "service/api/dynamics_api.h"
#include "service/internal/client_core.h"
#include "service/api/users_api.h"
#include "service/direct_form.h"

namespace vorlent::service {

using detail::kPostTimeout;
using detail::post_form_once;

namespace {

constexpr const char* kDynamicsUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

constexpr const char* kDynamicFeatures =
    "itemOpusStyle,opusBigCover,onlyfansVote,endFooterHidden,decorationCard,onlyfansAssetsV2,"
    "ugcDelete,onlyfansQaCard,commentsNewVersion";

}  // namespace

Json DynamicsApi::get_dynamic_all(const std::string& type_filter, const std::string& offset,
                                 int page) {
  Params params{{"type", type_filter},
                {"page", page},
                {"timezone_offset", -480},
                {"platform", "web"},
                {"features", kDynamicFeatures}};
  if (!offset.empty()) params["offset"] = offset;
  Headers headers{{"User-Agent", kDynamicsUserAgent}, {"Referer", host_url(Host::MainSite) + "/"}};
  Json reply =
      core_._get_json_with_retry(url_of(Host::Api, "/x/polymer/web-dynamic/v1/feed/all"), params, headers)
          .first;
  return _payload(std::move(reply), "获取动态列表");
}

Json DynamicsApi::like_dynamic(std::int64_t dynamic_id, bool like) {
  // The own mid first; a failed lookup ("账号未登录") is raised before sending.
  std::int64_t uid = int_at(users_.get_user_info(), "mid", 0);
  std::string csrf = core_._get_csrf();
  Params form{{"uid", uid},
              {"dynamic_id", dynamic_id},
              {"up", like ? 1 : 2},
              {"csrf_token", csrf},
              {"csrf", csrf}};
  Json reply = post_form_once(
      *core_.sess, url_of(Host::MessageApi, "/dynamic_like/v1/dynamic_like/thumb"), form, {},
      kPostTimeout);
  _payload(reply, "动态点赞操作");
  return reply;
}

Json DynamicsApi::repost_dynamic(std::int64_t dynamic_id, const std::string& content) {
  std::string csrf = core_._get_csrf();
  Params form{{"dynamic_id", dynamic_id},
              {"content", content.empty() ? std::string("转发动态") : content},
              {"extension", R"({"emoji_type":1})"},
              {"csrf_token", csrf},
              {"csrf", csrf}};
  Json reply = post_form_once(
      *core_.sess, url_of(Host::MessageApi, "/dynamic_repost/v1/dynamic_repost/repost"), form, {},
      kPostTimeout);
  _payload(reply, "转发动态");
  return reply;
}

Json DynamicsApi::get_article_list(std::int64_t mid, int pn, int ps, const std::string& sort) {
  Json reply = core_._get_json_with_retry(url_of(Host::Api, "/x/space/article"),
                                    {{"mid", mid}, {"pn", pn}, {"ps", ps}, {"sort", sort}})
                   .first;
  return _payload(std::move(reply), "获取文章列表");
}

}  // namespace vorlent::service
