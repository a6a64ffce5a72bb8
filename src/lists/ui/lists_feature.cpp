/*
 * Ties the list sources together behind one object. The constructor creates the sources, connects
 * those that need each other through callbacks, and fills the shell's mode registry with handlers
 * for load-more, refresh, restore and keys, and with actions for opening rows. Those handlers
 * mostly call the thin methods further down, which pass the call to the source that does the work.
 * The handlers capture this object and look up its source pointers only when they run, so they may
 * be registered before a source exists but must not fire until construction is over.
 */
#include "lists/ui/lists_feature.h"

#include "ui/text.h"
#include "lists/ui/home_feed.h"
#include "lists/ui/saved_lists.h"
#include "lists/ui/search.h"
#include "lists/ui/video_direct.h"
#include "lists/ui/multipart_list.h"
// People, feeds, categories and rankings.
#include "lists/ui/categories.h"
#include "lists/ui/follow_lists.h"
#include "lists/ui/followed_feeds.h"
#include "lists/ui/ranking.h"
#include "lists/ui/user_space.h"
#include "lists/ui/articles.h"
#include "lists/ui/bangumi.h"
#include "lists/ui/dynamics_feed.h"
#include "lists/ui/favorites.h"
#include "lists/ui/history_toview.h"
#include "lists/ui/records.h"

namespace vorlent::app {

// search_ is built from *direct_, so direct_ has to exist first. Members are initialised in the
// order the class declares them, whatever the order written here, so keep direct_ declared ahead
// of search_.
ListsFeature::ListsFeature(Shell& shell)
    : shell_(shell),
      home_(std::make_unique<lists::HomeFeed>(shell)),
      saved_(std::make_unique<lists::SavedLists>(shell)),
      direct_(std::make_unique<lists::VideoDirect>(shell)),
      search_(std::make_unique<lists::SearchList>(shell, *direct_)) {
  // saved_ reaches the user space through these two hooks instead of holding it. space_ is created
  // only further down, which works because the hooks read it when called, not when set.
  saved_->load_user_collections = [this](std::int64_t mid, const std::string& uname, int page,
                                         int selected, int top) {
    _load_user_collections(mid, uname, page, selected, top);
  };
  saved_->show_user_content_options = [this](const NavState& s) { _show_user_content_options(s); };
  // People, feeds, categories and rankings: each registers its own modes.
  space_ = std::make_unique<lists::UserSpace>(shell);
  follow_ = std::make_unique<lists::FollowLists>(shell, current_user_mid);
  // Needs home_, which the initialiser list has already created.
  feeds_ = std::make_unique<lists::FollowedFeeds>(shell, *home_);
  categories_ = std::make_unique<lists::CategoryList>(shell);
  ranking_ = std::make_unique<lists::RankingList>(shell);
  // Two category choices open feeds that belong to feeds_, so categories_ gets hooks for them.
  // They go straight to the source and not through the forwarding methods.
  categories_->load_recommend = [this] { feeds_->_load_recommend_videos(); };
  categories_->load_followings_videos = [this] { feeds_->_load_followings_videos(); };
  // Registration comes after the sources above are in place. The folder keys set up in
  // register_modes use favorites_, which register_library_lists creates two calls later; they only
  // capture this object, so the order holds as long as no key handler runs in between.
  register_modes();
  register_actions();
  register_library_lists();
}

// The lists:: prefix is needed: without it the name would resolve to this method, which takes no
// shell, and the call would not compile.
void ListsFeature::show_multipart_selection(const std::string& bvid, std::int64_t aid,
                                            const std::string& title, const service::Json& pagelist) {
  lists::show_multipart_selection(shell_, bvid, aid, title, pagelist);
}

void ListsFeature::_restore_from_multipart_selection(const NavState& state) {
  lists::restore_multipart_selection(shell_, state);
}

// Connects the action names of rows to the methods that open them. Most handlers pass on only the
// row's index and drop the row itself, so the method called has to work from the index.
void ListsFeature::register_actions() {
  ModeRegistry& m = shell_.modes;
  m.add_action(actions::kCategorySelect, [this](int idx, const ResultItem&) { _handle_category_selection(idx); });
  m.add_action(actions::kUserSpace, [this](int idx, const ResultItem&) { _show_user_content_in_main_list(idx); });
  // Here the row decides and the index is ignored: a row whose content_type is "videos" loads the
  // videos, while a missing or different value does nothing.
  m.add_action(actions::kUserContent, [this](int, const ResultItem& row) {
    std::string content_type = service::text_at(row, "content_type");
    if (content_type == "videos" || content_type == "dynamics" || content_type == "collections")
      _load_user_content(content_type);
  });
  m.add_action(actions::kOpusDetail, [this](int idx, const ResultItem&) { _show_opus_detail(idx); });
  m.add_action(actions::kFavoriteFolder,
               [this](int idx, const ResultItem&) { _show_favorite_videos_in_main_list(idx); });
  m.add_action(actions::kBangumiDetail, [this](int idx, const ResultItem&) { _open_bangumi_detail(idx); });
  m.add_action(actions::kArticleDetail, [this](int idx, const ResultItem&) { _open_article_detail(idx); });
  // Neither index nor row is handed on, so the ranking source has to find the chosen entry by
  // itself.
  m.add_action(actions::kRankingMenuEnter, [this](int, const ResultItem&) { _handle_ranking_menu_enter(); });
  m.add_action(actions::kCollection, [this](int idx, const ResultItem&) { _load_collection_videos(idx); });
}

// Defined here because deleting through unique_ptr needs the complete source types, which the
// includes above provide.
ListsFeature::~ListsFeature() = default;

// Gives each mode its handlers. Entries name only the fields they use and the rest keep their
// defaults, so a mode without a load_more here has none set by this call.
void ListsFeature::register_modes() {
  ModeRegistry& m = shell_.modes;
  ModeEntry home{.load_more = [this] { _load_home_more(); },
                 .refresh = [this] { _load_home_first(); },
                 .restore = [this](const NavState& s) { _restore_home_state(s); }};
  // The paging counters live in the source and not in the rows, so each paged source adds its own
  // extras to the saved state.
  home.save_extras = [this](service::Json& saved) { home_->save_extras(saved); };
  m.add(modes::kHome, std::move(home));
  ModeEntry search{.load_more = [this] { _load_search_more(); },
                    .refresh = [this] {
                      // Refreshing repeats the last search, which needs a keyword; with none the
                      // list stays as it is and only the status text asks for one.
                      if (search_->search_keyword.empty())
                        shell_.set_status(u8("请先输入搜索关键词"));
                      else
                        _search(search_->search_keyword);
                    },
                    .restore = [this](const NavState& s) { saved_->redraw_search(s); }};
  // Search saves its extras through search_, but its restore above goes to saved_, which redraws
  // the list; a change to the saved keys concerns both.
  search.save_extras = [this](service::Json& saved) { search_->save_extras(saved); };
  m.add(modes::kSearch, std::move(search));
  // Kind of the row at an index, or an empty string when the index is out of range. For example -1
  // gives "", which never equals "favorite_folder", so the key handlers below need no range check
  // of their own. Both handlers hold a copy, since this local is gone by the time they run.
  auto selected_kind = [this](int idx) {
    return idx >= 0 && idx < static_cast<int>(shell_.results.size())
               ? kind_of(shell_.results[static_cast<size_t>(idx)])
               : std::string();
  };
  m.add(modes::kMultipart, {.title = lists::kMultipartTitle,
                            .restore = [this](const NavState& s) { _restore_from_multipart_selection(s); }});
  ModeEntry folder_keys;
  // Returns true only when the row is a favorite folder and the deletion was passed on; false
  // tells the caller that this handler left the key alone.
  folder_keys.on_delete = [this, selected_kind](int idx) {
    if (selected_kind(idx) != "favorite_folder") return false;
    on_delete_favorite_folder(idx);
    return true;
  };
  folder_keys.on_rename = [this, selected_kind](int idx) {
    if (selected_kind(idx) != "favorite_folder") return false;
    on_rename_favorite_folder(idx);
    return true;
  };
  // Carries only the two keys. The restore handler for the same mode is added separately in
  // register_library_lists.
  m.add(modes::kFavorites, std::move(folder_keys));
  // Backspace redraws the follow lists from their saved rows.
  m.add(modes::kFollowings, {.restore = [this](const NavState& s) { saved_->redraw_followings(s); }});
  m.add(modes::kFollowers, {.restore = [this](const NavState& s) { saved_->redraw_followers(s); }});
  // This mode is registered under a literal name, so the spelling has to agree wherever the mode
  // is set or compared.
  m.add("user_space", {.load_more = [this] { _load_user_space_more(); },
                       .refresh = [this] { refresh_user_space(); },
                       .restore = [this](const NavState& s) { saved_->restore_user_space(s); }});
}

void ListsFeature::refresh_user_space() { space_->refresh(); }

// The mode handlers for home come through these three forwards; only save_extras goes to home_
// directly.
void ListsFeature::_load_home_first() { home_->_load_home_first(); }
void ListsFeature::_load_home_more() { home_->_load_home_more(); }
void ListsFeature::_restore_home_state(const NavState& prev_state) { home_->_restore_home_state(prev_state); }

void ListsFeature::on_search() { search_->on_search(); }
void ListsFeature::on_search_ctrl_key_down(wxKeyEvent& evt) { search_->on_search_ctrl_key_down(evt); }
void ListsFeature::on_search_ctrl_context_menu(wxContextMenuEvent& evt) {
  search_->on_search_ctrl_context_menu(evt);
}
void ListsFeature::_search(const std::string& keyword) { search_->_search(keyword); }
void ListsFeature::_load_search_more() { search_->_load_search_more(); }
void ListsFeature::_search_ctrl_cut() { search_->_search_ctrl_cut(); }
void ListsFeature::_search_ctrl_copy() { search_->_search_ctrl_copy(); }
void ListsFeature::_search_ctrl_paste() { search_->_search_ctrl_paste(); }
void ListsFeature::_search_ctrl_delete() { search_->_search_ctrl_delete(); }
void ListsFeature::_search_ctrl_select_all() { search_->_search_ctrl_select_all(); }
void ListsFeature::_search_ctrl_clear_current_history() { search_->_search_ctrl_clear_current_history(); }
void ListsFeature::_search_ctrl_clear_all_history() { search_->_search_ctrl_clear_all_history(); }

// Parsing is a free function that needs none of the source objects, and its optional result is
// passed back unchanged.
std::optional<lists::VideoRef> ListsFeature::_parse_video_url_or_id(const std::string& text) {
  return lists::parse_video_url_or_id(text);
}
// Either id may be absent. Both are handed on as they are, with no check here that at least one is
// set.
void ListsFeature::_load_video_by_id(const std::optional<std::string>& bvid, std::optional<std::int64_t> aid) {
  direct_->_load_video_by_id(bvid, aid);
}
void ListsFeature::_handle_short_url(const std::string& url) { direct_->_handle_short_url(url); }

// ---- people, feeds, categories and rankings ----------------------------------
void ListsFeature::on_show_categories() { categories_->on_show_categories(); }
void ListsFeature::_handle_category_selection(int idx) { categories_->_handle_category_selection(idx); }
void ListsFeature::_load_category_videos(std::int64_t tid, const std::string& name, int page, bool subcategory) {
  categories_->_load_category_videos(tid, name, page, subcategory);
}
void ListsFeature::_load_category_videos_more() { categories_->_load_category_videos_more(); }
void ListsFeature::_restore_category_display(const NavState& state) { categories_->_restore_category_display(state); }
// Does the same as _show_ranking_menu below; both names lead to one method of the ranking source.
void ListsFeature::on_ranking_menu() { ranking_->_show_ranking_menu(); }
void ListsFeature::_show_ranking_menu() { ranking_->_show_ranking_menu(); }
void ListsFeature::_handle_ranking_menu_enter() { ranking_->_handle_ranking_menu_enter(); }
void ListsFeature::_restore_ranking_menu_state(const NavState& state) { ranking_->_restore_ranking_menu_state(state); }
void ListsFeature::_restore_ranking_state(const NavState& state) { ranking_->_restore_ranking_state(state); }
void ListsFeature::on_show_followings() { follow_->on_show_followings(); }
void ListsFeature::on_show_followers() { follow_->on_show_followers(); }
void ListsFeature::_show_followings_list(std::int64_t mid, int page) { follow_->_show_followings_list(mid, page); }
void ListsFeature::_show_followers_list(std::int64_t mid, int page) { follow_->_show_followers_list(mid, page); }
void ListsFeature::_load_followings_more() { follow_->_load_followings_more(); }
void ListsFeature::_load_followers_more() { follow_->_load_followers_more(); }
void ListsFeature::_load_followings_videos() { feeds_->_load_followings_videos(); }
void ListsFeature::_load_followings_videos_more() { feeds_->_load_followings_videos_more(); }
// Takes the user from the row at the index; _show_user_content_for further down uses the same
// source method but supplies the user as well.
void ListsFeature::_show_user_content_in_main_list(int idx) { space_->_show_user_content_in_main_list(idx); }
void ListsFeature::_load_user_content(const std::string& content_type) { space_->_load_user_content(content_type); }
void ListsFeature::_load_collection_videos(int idx) { space_->_load_collection_videos(idx); }
void ListsFeature::_show_user_space(std::int64_t mid, const std::string& uname, int page) {
  space_->_show_user_space(mid, uname, page);
}
void ListsFeature::_load_user_dynamics(std::int64_t mid, const std::string& uname, int page) {
  space_->_load_user_dynamics(mid, uname, page);
}
void ListsFeature::_load_user_collections(std::int64_t mid, const std::string& uname, int page, int selected_index,
                                          int top_index) {
  // The last argument says whether there is a selection to bring back: a selected_index of 4 gives
  // true and -1 gives false. An index of 0 counts as a selection, since it is the first row.
  space_->_load_user_collections(mid, uname, page, selected_index, top_index, selected_index >= 0);
}
// The saved state is ignored and the options are shown from what space_ holds itself.
void ListsFeature::_show_user_content_options(const NavState&) { space_->_show_user_content_options(false); }
void ListsFeature::_load_user_space_more() { space_->_load_user_space_more(); }

// ---- the account's library: history, to-view, records, folders, bangumi,
// dynamics, articles --------------------------------------------------------
void ListsFeature::register_library_lists() {
  // These sources are created here and not in the constructor's body, so their pointers are null
  // until this runs as the last step of construction.
  history_toview_ = std::make_unique<lists::HistoryToview>(shell_);
  records_ = std::make_unique<lists::Records>(shell_);
  favorites_ = std::make_unique<lists::Favorites>(shell_);
  bangumi_ = std::make_unique<lists::Bangumi>(shell_);
  dynamics_ = std::make_unique<lists::DynamicsFeed>(shell_);
  articles_ = std::make_unique<lists::Articles>(shell_);
  ModeRegistry& m = shell_.modes;
  // Three of the six sources register modes of their own, which needs the objects created above.
  // Records, bangumi and articles get no such call here.
  history_toview_->register_modes(m);
  favorites_->register_modes(m);
  dynamics_->register_modes(m);
  // Backspace onto a folder list redraws its saved rows.
  m.add(modes::kFavorites, {.restore = [this](const NavState& s) { saved_->redraw_favorites(s); }});
}

// This and the forwards below use their source pointer without a null check, so they may be called
// only once register_library_lists has created the sources.
void ListsFeature::on_view_history() { history_toview_->on_view_history(); }
void ListsFeature::_show_history_list_page(int page) { history_toview_->_show_history_list_page(page); }
void ListsFeature::on_clear_history_menu() { history_toview_->on_clear_history_menu(); }
void ListsFeature::on_view_toview() { history_toview_->on_view_toview(); }
void ListsFeature::_show_toview_list_page(int page) { history_toview_->_show_toview_list_page(page); }
void ListsFeature::on_clear_toview_menu() { history_toview_->on_clear_toview_menu(); }
void ListsFeature::on_add_toview(int idx) { history_toview_->on_add_toview(idx); }
void ListsFeature::on_remove_toview(int idx) { history_toview_->on_remove_toview(idx); }
void ListsFeature::on_view_related(int idx) { history_toview_->on_view_related(idx); }
void ListsFeature::on_view_coin_list() { records_->on_view_coin_list(); }
void ListsFeature::on_view_like_list() { records_->on_view_like_list(); }
void ListsFeature::on_view_favorites() { favorites_->on_view_favorites(); }
void ListsFeature::_show_favorites_list() { favorites_->_show_favorites_list(); }
void ListsFeature::_show_favorite_videos_in_main_list(int idx) {
  favorites_->_show_favorite_videos_in_main_list(idx);
}
// Takes the folder as data instead of a row index, so it can be used when the folder is not a row
// of the current list.
void ListsFeature::_show_favorite_videos_in_main_list_by_data(const service::Json& data) {
  favorites_->_show_favorite_videos_in_main_list_by_data(data);
}
void ListsFeature::_load_favorite_videos_more() { favorites_->_load_favorite_videos_more(); }
void ListsFeature::on_create_favorite_folder() { favorites_->on_create_favorite_folder(); }
// Also called by the rename key of the favorites mode, after that handler has checked that the row
// is a folder; a direct caller gets no such check here.
void ListsFeature::on_rename_favorite_folder(int idx) { favorites_->on_rename_favorite_folder(idx); }
void ListsFeature::on_delete_favorite_folder(int idx) { favorites_->on_delete_favorite_folder(idx); }
// Returns a copy, so changes a caller makes to it do not reach the folder held by favorites_.
service::Json ListsFeature::current_favorite_folder() const { return favorites_->current_favorite_folder; }
// Passes the address of the caller's object, which is certain to stay valid only for the length of
// this call.
void ListsFeature::_show_user_content_for(int idx, const service::Json& user) {
  space_->_show_user_content_in_main_list(idx, &user);
}
void ListsFeature::on_view_bangumi() { bangumi_->on_view_bangumi(); }
// The kBangumiDetail action ends here with the row's index, as the opus and article actions do
// with the detail methods below.
void ListsFeature::_open_bangumi_detail(int idx) { bangumi_->_open_bangumi_detail(idx); }
void ListsFeature::on_view_dynamics() { dynamics_->on_view_dynamics(); }
void ListsFeature::_load_dynamics_more2() { dynamics_->_load_dynamics_more2(); }
void ListsFeature::_show_opus_detail(int idx) { dynamics_->_show_opus_detail(idx); }
void ListsFeature::on_view_articles() { articles_->on_view_articles(); }
void ListsFeature::_open_article_detail(int idx) { articles_->_open_article_detail(idx); }




}  // namespace vorlent::app
