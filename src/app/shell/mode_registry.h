#pragma once
// The whole contract of a list source with the main list. Per mode: load-more,
// refresh (F5), restore (Backspace), Delete and F2 on a row, the pause on the
// last row before more is loaded, and the extras saved with the list before
// the part list replaces it. Per row: the activation rules of activation_rules.cpp,
// in their one order, whose actions the features register by name. A new list
// source registers here; nothing else changes.
#include <functional>
#include <map>
#include <string>

#include "app/shell/nav_state.h"

namespace vorlent::app {

struct ModeEntry {
  // The list's own short title, which names it to a screen reader; the
  // reader says it before the focused row, so it tells which list this is
  // and nothing else: no count, instruction or status.
  std::string title = {};
  // Where the mode shows one list of many of a kind (a folder, a user's
  // space), the title of the one shown, from its mode_data; empty: `title`.
  std::function<std::string(const service::Json& mode_data)> title_of = nullptr;
  // Each hook is empty unless a feature sets it.
  std::function<void()> load_more = nullptr;
  std::function<void()> refresh = nullptr;
  std::function<void(const NavState&)> restore = nullptr;
  // Delete and F2 on the selected row; true when the mode took the key.
  std::function<bool(int idx)> on_delete = nullptr;
  std::function<bool(int idx)> on_rename = nullptr;
  // Seconds on the last row before moving onto it loads more: holding Down
  // runs past it.
  double load_more_pause = 0.3;
  // Adds what Backspace needs to redraw this list to the state saved before
  // the part list (the home cursors, the search keyword).
  std::function<void(service::Json& saved_mode_data)> save_extras = nullptr;
};

// What Enter on a row does; `idx` is the row, `row` a copy of its record.
using RowAction = std::function<void(int idx, const ResultItem& row)>;

class ModeRegistry {
 public:
  // Adds what `entry` sets to the mode's entry; what it leaves empty stays
  // as another feature set it (Delete in a folder's videos is the social
  // feature's, the rest of that mode the lists').
  void add(const std::string& mode, ModeEntry entry);
  const ModeEntry* find(const std::string& mode) const {
    auto it = entries_.find(mode);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // The short title of the list `mode` shows with `mode_data`; empty when
  // the mode has none.
  std::string title(const std::string& mode, const service::Json& mode_data) const;
  // Every mode with its entry, in the order of their names.
  const std::map<std::string, ModeEntry>& entries() const { return entries_; }

  void add_action(const std::string& name, RowAction action) { actions_[name] = std::move(action); }
  const RowAction* action(const std::string& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : &it->second;
  }

  // Runs the first activation rule that fits the row in `mode`; false when
  // none does.
  bool activate(const std::string& mode, int idx, const ResultItem& row) const;

 private:
  std::map<std::string, ModeEntry> entries_;
  std::map<std::string, RowAction> actions_;
};

// The names of the list modes.
namespace modes {
inline constexpr const char* kHome = "home";
inline constexpr const char* kVideoDirect = "video_direct";
inline constexpr const char* kSearch = "search";
inline constexpr const char* kMultipart = "multipart_selection";
inline constexpr const char* kCategory = "category";
inline constexpr const char* kCategoryVideos = "category_videos";
inline constexpr const char* kRankingMenu = "ranking_menu";
inline constexpr const char* kRanking = "ranking";
inline constexpr const char* kLiveMenu = "live_menu";
inline constexpr const char* kLive = "live";
inline constexpr const char* kFollowings = "followings";
inline constexpr const char* kFollowers = "followers";
inline constexpr const char* kFollowingsVideos = "followings_videos";
inline constexpr const char* kUserSpace = "user_space";
inline constexpr const char* kFavorites = "favorites";
inline constexpr const char* kFavoriteVideos = "favorite_videos";
inline constexpr const char* kToview = "toview";
inline constexpr const char* kHistory = "history";
inline constexpr const char* kRelated = "related";
inline constexpr const char* kDynamics = "dynamics";
inline constexpr const char* kBangumi = "bangumi";
inline constexpr const char* kArticles = "articles";
inline constexpr const char* kCoinList = "coin_list";
inline constexpr const char* kLikeList = "like_list";
}  // namespace modes

// Titles more than one source gives its lists.
namespace titles {
// Every kind of search (videos, users, live rooms) shows its results.
inline constexpr const char* kSearchResults = "搜索结果";
}  // namespace titles

// The names of the row actions of the activation rules.
namespace actions {
inline constexpr const char* kPlayPart = "play_part";
inline constexpr const char* kCategorySelect = "category_select";
inline constexpr const char* kUserSpace = "user_space";
inline constexpr const char* kUserContent = "user_content";
inline constexpr const char* kDynamicVideo = "dynamic_video";
inline constexpr const char* kOpusDetail = "opus_detail";
inline constexpr const char* kFavoriteFolder = "favorite_folder";
inline constexpr const char* kBangumiDetail = "bangumi_detail";
inline constexpr const char* kArticleDetail = "article_detail";
inline constexpr const char* kLiveMenuEnter = "live_menu_enter";
inline constexpr const char* kRankingMenuEnter = "ranking_menu_enter";
inline constexpr const char* kLiveRoom = "live_room";
inline constexpr const char* kCollection = "collection";
inline constexpr const char* kPlayVideo = "play_video";
}  // namespace actions

}  // namespace vorlent::app
