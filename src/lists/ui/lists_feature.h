/*
 * Gathers the content lists of the main window behind one object. The shell is handed in once, the
 * list sources are held by unique_ptr, and the methods marked override are the part reachable
 * through ListsPort, so code holding only the port needs none of the list classes. The rest are
 * entry points by name: menu and key handlers, row activations by index, load-more steps, and
 * restores that take a saved NavState. Paging state stays in the sources; what is kept here is the
 * sources themselves and current_user_mid.
 */
#pragma once
// The list sources of the main list: home feed, search, history, to-view,
// favourites and the other content lists. Each registers its modes'
// load-more, refresh (F5) and restore (Backspace) in the shell's registry.
#include <wx/event.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/ports/lists_port.h"
#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::lists {
// Forward declarations are enough here because this header only holds pointers and references to
// the sources. Code that calls into a source through an accessor below must include that source's
// own header.
class HomeFeed;
class SavedLists;
class SearchList;
class VideoDirect;
// Appears here only inside the optional return type of a declared function. A file that calls
// _parse_video_url_or_id needs the full definition first.
struct VideoRef;
class HistoryToview;
class Records;
class Favorites;
class Bangumi;
class DynamicsFeed;
class Articles;
}  // namespace vorlent::lists

// People, feeds, categories and rankings.
namespace vorlent::lists {
class CategoryList;
class FollowLists;
class FollowedFeeds;
class RankingList;
class UserSpace;
}  // namespace vorlent::lists

namespace vorlent::app {

class ListsFeature : public ListsPort {
 public:
  // Keeps a reference to the shell, so the shell must outlive this object.
  explicit ListsFeature(Shell& shell);
  // Must be defined in a source file that includes the headers of the owned sources: unique_ptr
  // cannot delete a type that is still incomplete, so a destructor defaulted in this header would
  // not compile.
  ~ListsFeature() override;

  void show_multipart_selection(const std::string& bvid, std::int64_t aid, const std::string& title,
                                const service::Json& pagelist) override;

  // Backspace onto a video's part list.
  void _restore_from_multipart_selection(const NavState& state);

  // Home feed.
  void _load_home_first() override;
  void _load_home_more();
  void _restore_home_state(const NavState& prev_state);

  // Menus and the search row.
  void on_search();
  void on_search_ctrl_key_down(wxKeyEvent& evt);
  void on_search_ctrl_context_menu(wxContextMenuEvent& evt);
  void _search_ctrl_cut();
  void _search_ctrl_copy();
  void _search_ctrl_paste();
  void _search_ctrl_delete();
  void _search_ctrl_select_all();
  void _search_ctrl_clear_current_history();
  void _search_ctrl_clear_all_history();
  // Dereferences the pointer without a check, so it is valid only once the source has been
  // created, and the reference must not be kept beyond this object's life. The other accessors
  // follow the same rule.
  lists::SearchList& search_list() { return *search_; }
  lists::HomeFeed& home_feed() { return *home_; }

  // One video by id or short link.
  static std::optional<lists::VideoRef> _parse_video_url_or_id(const std::string& text);
  // Either id may be absent, so a video can be named by its bvid alone or its aid alone. Absence
  // is nullopt here, whereas the part list takes aid 0 for "none".
  void _load_video_by_id(const std::optional<std::string>& bvid, std::optional<std::int64_t> aid);
  void _handle_short_url(const std::string& url);

  void on_view_history();
  void on_clear_history_menu();
  void on_view_coin_list();
  void on_view_like_list();
  void on_view_toview();
  void on_clear_toview_menu() override;
  void on_view_favorites();
  void on_view_bangumi();
  void on_view_dynamics();
  void on_view_articles();
  void on_show_categories();
  void on_ranking_menu();
  void on_show_followings() override;
  void on_show_followers();

  // Row activation targets.
  void _handle_category_selection(int idx);
  void _show_user_content_in_main_list(int idx) override;
  void _load_user_content(const std::string& content_type);
  void _show_opus_detail(int idx);
  void _show_favorite_videos_in_main_list(int idx);
  void _open_bangumi_detail(int idx);
  void _open_article_detail(int idx);
  void _handle_ranking_menu_enter();
  void _load_collection_videos(int idx);

  // Row keys.
  void on_remove_toview(int idx) override;
  void on_delete_favorite_folder(int idx) override;
  void on_rename_favorite_folder(int idx) override;

  // Load-more and refresh targets of the other lists.
  void _search(const std::string& keyword);
  void _load_search_more();
  void _load_category_videos(std::int64_t tid, const std::string& category_name, int page,
                             bool is_subcategory);
  void _load_category_videos_more();
  void _restore_category_display(const NavState& state);
  void _show_ranking_menu();
  void _restore_ranking_menu_state(const NavState& state);
  void _restore_ranking_state(const NavState& state);
  void _show_followings_list(std::int64_t mid, int page) override;
  void _show_followers_list(std::int64_t mid, int page);
  void _load_followings_more();
  void _load_followers_more();
  void _load_followings_videos();
  void _load_followings_videos_more();
  void _show_user_space(std::int64_t mid, const std::string& uname, int page);
  void _load_user_dynamics(std::int64_t mid, const std::string& uname, int page);
  // The two trailing arguments let a restore pass on the saved row and top row, as SavedLists does
  // through its hook of the same name. An ordinary load leaves them at -1, which is no valid row.
  void _load_user_collections(std::int64_t mid, const std::string& uname, int page,
                              int selected_index = -1, int top_index = -1);
  void _show_user_content_options(const NavState& state);
  void _load_user_space_more();
  void _show_favorites_list();
  // Takes the data as JSON where _show_favorite_videos_in_main_list takes a row index.
  void _show_favorite_videos_in_main_list_by_data(const service::Json& data) override;
  void _load_favorite_videos_more();
  void _show_toview_list_page(int page);
  void _show_history_list_page(int page);
  void _load_dynamics_more2();

  // The user whose follow lists are shown.
  std::int64_t current_user_mid = 0;

  // The account's library lists (history, to-view, records, folders,
  // bangumi, dynamics, articles); each source keeps its own paging state.
  void on_add_toview(int idx) override;
  void on_view_related(int idx) override;
  void on_create_favorite_folder() override;
  // No accessor exposes records_ or articles_; from outside they are reached through this class's
  // own methods.
  lists::HistoryToview& history_toview() { return *history_toview_; }
  lists::Favorites& favorites() { return *favorites_; }
  lists::Bangumi& bangumi() { return *bangumi_; }
  lists::DynamicsFeed& dynamics() { return *dynamics_; }
  // Returned by value, so the caller's JSON is independent of later list changes.
  service::Json current_favorite_folder() const override;
  void _show_user_content_for(int idx, const service::Json& user) override;

 private:
  void register_library_lists();
  // Members are initialised in declaration order, and these six stand before shell_. If they are
  // built in the constructor's initialiser list they must be given the constructor's parameter,
  // because shell_ is not bound yet at that point.
  std::unique_ptr<lists::HistoryToview> history_toview_;
  std::unique_ptr<lists::Records> records_;
  std::unique_ptr<lists::Favorites> favorites_;
  std::unique_ptr<lists::Bangumi> bangumi_;
  std::unique_ptr<lists::DynamicsFeed> dynamics_;
  std::unique_ptr<lists::Articles> articles_;
  void register_modes();
  void register_actions();
  void refresh_user_space();

  // Not owned. The sources shown here keep their own reference to the same shell.
  Shell& shell_;
  std::unique_ptr<lists::HomeFeed> home_;
  std::unique_ptr<lists::SavedLists> saved_;
  std::unique_ptr<lists::VideoDirect> direct_;
  std::unique_ptr<lists::SearchList> search_;

  // People, feeds, categories and rankings.
  std::unique_ptr<lists::UserSpace> space_;
  std::unique_ptr<lists::FollowLists> follow_;
  std::unique_ptr<lists::FollowedFeeds> feeds_;
  std::unique_ptr<lists::CategoryList> categories_;
  // Its constructor gives the shell's mode registry callbacks that hold its address, so the object
  // must stay in place as long as those modes can be restored.
  std::unique_ptr<lists::RankingList> ranking_;

 public:
  lists::UserSpace& user_space() { return *space_; }
  lists::CategoryList& category_list() { return *categories_; }
};

}  // namespace vorlent::app
