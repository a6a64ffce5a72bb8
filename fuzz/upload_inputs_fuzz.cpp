// What the upload feature reads from outside: the template file, and the
// suggestion and own-submission replies as the rows and choices built
// from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json_limits.h"
#include "upload/form_rules.h"
#include "upload/submissions.h"
#include "upload/upload_template.h"

using namespace vorlent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A template that cannot be read is reported as a runtime_error and is an expected outcome. The
  // reply checks below still run on the same bytes.
  try {
    upload::TemplateFields fields = upload::parse_template(text);
    auto applied = upload::apply_template(fields, upload::category_choices());
    if (applied.category && *applied.category >= upload::category_choices().size()) __builtin_trap();
    if (applied.copyright != 0 && applied.copyright != 1) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  nlohmann::json reply = parse_json_bounded(text);
  if (reply.is_discarded()) return 0;
  // Both branches are lvalues, so this refers into `reply` without copying it.
  const nlohmann::json& payload = reply.is_object() && reply.contains("data") ? reply["data"] : reply;
  for (std::size_t before : {std::size_t{0}, std::size_t{19}}) {
    upload::SubmissionPage page = upload::submission_page(payload, before);
    // Entries may be dropped while rows are built, but no row may appear without an entry.
    if (page.rows.size() > page.entries) __builtin_trap();
    for (const auto& row : page.rows) (void)upload::video_page_url(row.bvid);
  }
  auto lines = upload::category_suggestions(payload);
  if (lines.size() > 5) __builtin_trap();
  auto tags = upload::tag_suggestions(payload);
  if (tags.size() > 10) __builtin_trap();
  (void)upload::merge_tags(text.substr(0, 256), tags);
  return 0;
}
