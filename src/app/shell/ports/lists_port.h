#pragma once
// What other features ask of the main list's sources.
#include <cstdint>
#include <string>

#include "service/json.h"

namespace vorlent::app {

class ListsPort {
 public:
  virtual ~ListsPort() = default;
  // The home feed from its first batch (start-up, Backspace with nothing saved,
  // a changed home mode, a new login).
  virtual void _load_home_first() = 0;
  // Replaces the shown list by a video's parts, saving the list before it.
  virtual void show_multipart_selection(const std::string& bvid, std::int64_t aid,
                                        const std::string& title,
                                        const service::Json& pagelist) = 0;

  // What the main list's context menu reaches of the library lists.
  virtual void on_add_toview(int idx) = 0;
  virtual void on_remove_toview(int idx) = 0;
  virtual void on_clear_toview_menu() = 0;
  virtual void on_view_related(int idx) = 0;
  virtual void on_create_favorite_folder() = 0;
  virtual void on_rename_favorite_folder(int idx) = 0;
  virtual void on_delete_favorite_folder(int idx) = 0;
  virtual void _show_favorite_videos_in_main_list_by_data(const service::Json& folder) = 0;
  // The folder whose videos were last shown; null when none.
  virtual service::Json current_favorite_folder() const = 0;
  // The space of the user of row `idx`; `user` (type "user", `mid`,
  // `title`) stands in for the row when the row itself names no user.
  virtual void _show_user_content_in_main_list(int idx) = 0;
  virtual void _show_user_content_for(int idx, const service::Json& user) = 0;
  virtual void _show_followings_list(std::int64_t mid, int page) = 0;
  virtual void on_show_followings() = 0;
};

}  // namespace vorlent::app
