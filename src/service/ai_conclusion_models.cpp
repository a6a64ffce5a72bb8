/*
 * Reads an AI conclusion reply from JSON into a tree: the data holds an optional model result,
 * which holds outline sections, which hold timed parts. Each constructor hands its nested objects
 * to the next, so building the data from the payload reads everything at once. A list that is not
 * an array is left empty.
 */
#include "service/ai_conclusion_models.h"

#include "service/text_parsers.h"

namespace vorlent::service {

AiConclusionPartOutline::AiConclusionPartOutline(const Json& object)
    : timestamp(int_at(object, "timestamp", 0)), content(text_at(object, "content")) {}

std::string AiConclusionPartOutline::get_time_str() const {
  return minutes_seconds_text(timestamp);
}

AiConclusionOutline::AiConclusionOutline(const Json& object)
    : title(text_at(object, "title")), timestamp(int_at(object, "timestamp", 0)) {
  const Json& parts = member(object, "part_outline");
  if (parts.is_array())
    for (const Json& p : parts) part_outline.emplace_back(p);
}

std::string AiConclusionOutline::get_time_str() const { return minutes_seconds_text(timestamp); }

AiConclusionModelResult::AiConclusionModelResult(const Json& object)
    : result_type(int_at(object, "result_type", 0)), summary(text_at(object, "summary")) {
  const Json& sections = member(object, "outline");
  if (sections.is_array())
    for (const Json& s : sections) outline.emplace_back(s);
}

// A payload without a code reads as -1, so it is not taken for a code of 0.
AiConclusionData::AiConclusionData(const Json& payload)
    : code(int_at(payload, "code", -1)),
      stid(text_at(payload, "stid")),
      status(int_at(payload, "status", 0)),
      like_num(int_at(payload, "like_num", 0)),
      dislike_num(int_at(payload, "dislike_num", 0)) {
  const Json& result = member(payload, "model_result");
  // An absent, null or empty result leaves model_result unset, which the getters below answer with
  // empty values.
  if (result.is_object() && !result.empty()) model_result.emplace(result);
}

std::string AiConclusionData::get_summary() const {
  return model_result ? model_result->summary : std::string();
}

std::vector<AiConclusionOutline> AiConclusionData::get_outline() const {
  return model_result ? model_result->outline : std::vector<AiConclusionOutline>{};
}

// A model result alone is not enough: it must bring a summary or an outline.
bool AiConclusionData::has_content() const {
  return model_result && (model_result->has_summary() || model_result->has_outline());
}

}  // namespace vorlent::service
