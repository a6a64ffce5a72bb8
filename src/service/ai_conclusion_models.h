#pragma once
// The machine-written summary of a video, built leniently from the service's
// payload: a missing member takes its default, nothing here throws.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::service {

class AiConclusionPartOutline {
 public:
  explicit AiConclusionPartOutline(const Json& object);
  std::string get_time_str() const;  // "MM:SS"

  std::int64_t timestamp = 0;  // whole seconds
  std::string content;
};

class AiConclusionOutline {
 public:
  explicit AiConclusionOutline(const Json& object);
  std::string get_time_str() const;  // "MM:SS"

  std::string title;
  std::int64_t timestamp = 0;  // whole seconds
  std::vector<AiConclusionPartOutline> part_outline;
};

class AiConclusionModelResult {
 public:
  explicit AiConclusionModelResult(const Json& object);
  bool has_summary() const { return !summary.empty(); }
  bool has_outline() const { return !outline.empty(); }

  std::int64_t result_type = 0;
  std::string summary;
  std::vector<AiConclusionOutline> outline;
};

class AiConclusionData {
 public:
  explicit AiConclusionData(const Json& payload);
  std::string get_summary() const;
  std::vector<AiConclusionOutline> get_outline() const;
  bool has_content() const;

  std::int64_t code = -1;
  std::string stid;
  std::int64_t status = 0;
  std::int64_t like_num = 0;
  std::int64_t dislike_num = 0;
  std::optional<AiConclusionModelResult> model_result;
};

}  // namespace vorlent::service
