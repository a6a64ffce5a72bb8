#pragma once
// A user's space in the main list: three choice rows, then the uploads, the
// collections and series, or the recent dynamics; a collection opens its
// videos. Every step is mode "user_space".
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/list_source.h"

namespace vorlent::lists {

// "{uname}的视频", "{uname}的合集", "{uname}的动态" by the content shown, and
// "{uname}的空间" for the choice rows: the title of one step of a space.
std::string space_title(const std::string& uname, const std::string& content_type);
// The title of the step `mode_data` shows; inside a collection, its own.
std::string space_title_of(const service::Json& mode_data);

// The three choice rows in their order: videos, collections, dynamics.
std::vector<ResultItem> user_content_options();
// A page of uploads as rows; `duration_from_length_only` for later pages.
// `info.total` is page.count (`count_fallback` gives the rows' number when
// the reply has none).
ListPage user_videos_page(const service::Json& data, const std::string& uname,
                          bool duration_from_length_only, bool count_fallback);
// The season and series rows of a space; `info.empty` when it has none.
ListPage user_collections_page(const service::Json& data);
// A collection's videos; the first page leaves out videos without a time.
ListPage collection_videos_page(const service::Json& data, const std::string& uname, bool first_page);
// A space's dynamics; `info.none` for an empty reply, `info.has_more`.
ListPage user_dynamics_page(const service::Json& data, const std::string& uname);

class UserSpace {
 public:
  explicit UserSpace(Shell& shell);

  // `user` (type "user", `mid`, `title`) stands in for the row when given.
  void _show_user_content_in_main_list(int idx, const ResultItem* user = nullptr);
  // Draws the three choice rows; `restore` keeps `results` as they are.
  void _show_user_content_options(bool restore = false);
  void _load_user_content(const std::string& content_type);
  void _load_user_videos(std::int64_t mid, const std::string& uname, int page = 1);
  void _load_user_dynamics(std::int64_t mid, const std::string& uname, int page = 1);
  void _load_user_collections(std::int64_t mid, const std::string& uname, int page = 1,
                              int selected_index = 0, int top_index = 0, bool restore_focus = true);
  void _load_collection_videos(int idx);
  void _load_user_space_more();
  void _show_user_space(std::int64_t mid, const std::string& uname, int page = 1);
  // F5 in the space.
  void refresh();

 private:
  // The space's user id; nothing (and the load's box) when it is no id.
  std::optional<std::int64_t> mid_for(const std::string& action);
  Shell& shell_;
};

}  // namespace vorlent::lists
