#include "social/emote_rules.h"

namespace vorlent::social {

std::vector<EmoteEntry> flatten_emotes(const service::Json& panel) {
  std::vector<EmoteEntry> out;
  const auto& packages = service::member(panel, "packages");
  if (!packages.is_array()) return out;
  for (const auto& package : packages) {
    const auto& emotes = service::member(package, "emote");
    if (!emotes.is_array()) continue;
    for (const auto& e : emotes)
      out.push_back({service::text_at(e, "text"), service::int_at(e, "type", 1) == 3});
  }
  return out;
}

}  // namespace vorlent::social
