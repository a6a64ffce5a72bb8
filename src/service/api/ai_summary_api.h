#pragma once
// The AI summary of a video.
#include <cstdint>
#include <string>

#include "service/api/api_family.h"

namespace vorlent::service {

class AiSummaryApi : protected ApiFamily {
 public:
  explicit AiSummaryApi(ClientCore& core) : ApiFamily(core) {}

  // A status record: ready {status, data, model_result, stid, like_num,
  // dislike_num}, or {status false, handling, msg}.
  Json get_ai_conclusion(const std::string& bvid, std::int64_t cid, std::int64_t up_mid);
};

}  // namespace vorlent::service
