#pragma once
// The account's favourite folders and the videos of one folder, 20 a page;
// deleting a folder, and the checks of creating and renaming one.
#include "app/shell/list_source.h"

namespace vorlent::lists {

// The folder list's short title; a folder's videos are titled by its name.
inline constexpr const char* kFavoritesTitle = "我的收藏夹";

class Favorites {
 public:
  explicit Favorites(Shell& shell) : shell_(shell) {}
  void register_modes(app::ModeRegistry& modes);

  void on_view_favorites();
  void _show_favorites_list();
  void _show_favorite_videos_in_main_list(int idx);
  void _show_favorite_videos_in_main_list_by_data(const service::Json& folder);
  void _load_favorite_videos_more();
  void on_create_favorite_folder();
  void on_rename_favorite_folder(int idx);
  void on_delete_favorite_folder(int idx);

  // The folder whose videos are shown (load-more and the video removal read
  // it), and the folder F5 reloads; null when none.
  service::Json current_favorite_folder;
  service::Json current_favorite_data;

 private:
  void load_folders();
  void load_first_page(const service::Json& folder);
  Shell& shell_;
};

}  // namespace vorlent::lists
