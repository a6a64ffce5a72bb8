// The service's machine-written summary of a video, as a status record.
#include "common/log.h"
#include "service/api/ai_summary_api.h"
#include "service/internal/client_core.h"
#include "service/endpoint_codes.h"

namespace vorlent::service {

Json AiSummaryApi::get_ai_conclusion(const std::string& bvid, std::int64_t cid,
                                   std::int64_t up_mid) {
  // A signing failure reaches the caller as it is.
  Params signed_params = core_._add_wbi_sign({{"bvid", bvid}, {"cid", cid}, {"up_mid", up_mid}});
  Json reply;
  try {
    reply = core_._get_json_with_retry(
                url_of(Host::Api, "/x/web-interface/view/conclusion/get"), signed_params,
                {{"User-Agent",
                  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                  "Gecko) Chrome/120.0.0.0 Safari/537.36"},
                 {"Referer", host_url(Host::MainSite) + "/video/" + bvid}})
                .first;
  } catch (const std::exception& e) {
    throw BiliApiError(std::string("获取AI视频总结失败: ") + e.what());
  }
  std::int64_t code = -1;
  bool has_code = detail::envelope_code(reply, code);
  Json data = member(reply, "data");
  if (data.is_null()) data = Json::object();
  const Json& data_code_json = member(data, "code");
  bool has_data_code = data_code_json.is_number();
  std::int64_t data_code = as_int(data_code_json, -1);

  if (has_code && code == 0 && has_data_code && data_code == 0) {
    const Json& model = member(data, "model_result");
    return {{"status", true},
            {"data", data},
            {"model_result", model.is_null() ? Json::object() : model},
            {"stid", member(data, "stid")},
            {"like_num", int_at(data, "like_num", 0)},
            {"dislike_num", int_at(data, "dislike_num", 0)}};
  }
  if (has_code && code == 0 && has_data_code && data_code == 1)
    return {{"status", false}, {"handling", true}, {"msg", "AI处理中，请稍后再试"}};
  // With envelope code 0 the message is the success text "0", which tells the
  // user nothing; the fixed text stands in for it.
  std::string msg = "当前视频暂不支持AI视频总结";
  if (reply.is_object() && reply.contains("message") && !(has_code && code == 0))
    msg = as_text(reply["message"], msg);
  return {{"status", false}, {"handling", false}, {"msg", msg}};
}

}  // namespace vorlent::service
