// What Enter on a row of the main list does, in the one order the rules are
// tried: the first rule that fits the mode shown and the row wins.
#include <initializer_list>

#include "app/shell/mode_registry.h"
#include "service/json.h"

namespace vorlent::app {

namespace {

struct ActivationRule {
  const char* mode;       // nullptr: any mode
  const char* kind;       // the row's kind (`type`, "video" when none); nullptr: any
  const char* item_type;  // the row's `item_type`; nullptr: any
  const char* needs;      // a member the row must carry; nullptr: none
  const char* action;
};

// Row kinds that act the same in every mode have no mode.
const ActivationRule kRules[] = {
    {modes::kMultipart, "multipart_selection", nullptr, nullptr, actions::kPlayPart},
    {modes::kCategory, nullptr, "category", nullptr, actions::kCategorySelect},
    {nullptr, "user", nullptr, nullptr, actions::kUserSpace},
    {nullptr, "user_content_option", nullptr, nullptr, actions::kUserContent},
    {nullptr, "dynamic", nullptr, "video_info", actions::kDynamicVideo},
    {nullptr, "dynamic", nullptr, "opus_info", actions::kOpusDetail},
    {modes::kFavorites, "favorite_folder", nullptr, nullptr, actions::kFavoriteFolder},
    {modes::kBangumi, "bangumi", nullptr, nullptr, actions::kBangumiDetail},
    {modes::kArticles, "article", nullptr, nullptr, actions::kArticleDetail},
    {modes::kLiveMenu, nullptr, nullptr, nullptr, actions::kLiveMenuEnter},
    {modes::kRankingMenu, nullptr, nullptr, nullptr, actions::kRankingMenuEnter},
    {modes::kLive, nullptr, "live_room", nullptr, actions::kLiveRoom},
    {nullptr, "season", nullptr, nullptr, actions::kCollection},
    {nullptr, "series", nullptr, nullptr, actions::kCollection},
    // Everything else plays (an interactive video takes its own walk).
    {nullptr, nullptr, nullptr, nullptr, actions::kPlayVideo},
};

// A member counts when it holds something: not null, an empty object or false.
bool present(const ResultItem& row, const char* key) {
  const service::Json& v = service::member(row, key);
  return !v.is_null() && !(v.is_object() && v.empty()) && !(v.is_boolean() && !v.get<bool>());
}

bool fits(const ActivationRule& rule, const std::string& mode, const ResultItem& row) {
  if (rule.mode && mode != rule.mode) return false;
  if (rule.kind && kind_of(row) != rule.kind) return false;
  if (rule.item_type && service::text_at(row, "item_type") != rule.item_type) return false;
  if (rule.needs && !present(row, rule.needs)) return false;
  return true;
}

}  // namespace

void ModeRegistry::add(const std::string& mode, ModeEntry entry) {
  auto [it, fresh] = entries_.try_emplace(mode, std::move(entry));
  if (fresh) return;
  ModeEntry& e = it->second;
  if (!entry.title.empty()) e.title = std::move(entry.title);
  if (entry.title_of) e.title_of = std::move(entry.title_of);
  if (entry.load_more) e.load_more = std::move(entry.load_more);
  if (entry.refresh) e.refresh = std::move(entry.refresh);
  if (entry.restore) e.restore = std::move(entry.restore);
  if (entry.on_delete) e.on_delete = std::move(entry.on_delete);
  if (entry.on_rename) e.on_rename = std::move(entry.on_rename);
  if (entry.save_extras) e.save_extras = std::move(entry.save_extras);
  if (entry.load_more_pause != ModeEntry{}.load_more_pause) e.load_more_pause = entry.load_more_pause;
}

std::string ModeRegistry::title(const std::string& mode, const service::Json& mode_data) const {
  const ModeEntry* e = find(mode);
  if (!e) return {};
  if (e->title_of) {
    std::string own = e->title_of(mode_data);
    if (!own.empty()) return own;
  }
  return e->title;
}

bool ModeRegistry::activate(const std::string& mode, int idx, const ResultItem& row) const {
  for (const ActivationRule& rule : kRules) {
    if (!fits(rule, mode, row)) continue;
    const RowAction* act = action(rule.action);
    if (!act || !*act) return false;
    (*act)(idx, row);
    return true;
  }
  return false;
}

}  // namespace vorlent::app
