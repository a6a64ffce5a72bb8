/*
 * Lists the account's favourite folders, opens one folder's videos and changes folders through
 * dialogs. Opening a folder remembers it in current_favorite_data at once, but
 * current_favorite_folder changes only when its first page has arrived, so load-more keeps
 * matching the videos on screen if the opening fails. Paging state (page, total, ended) lives in
 * the shell's mode_data, where the first page puts it and later pages update it. Creating,
 * renaming or deleting a folder ends with the folder list being cleared and loaded again.
 */
#include "lists/ui/favorites.h"

#include "lists/ui/library_common.h"

#include <optional>

#include "app/shell/ports/detail_dialogs_port.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;
using service::text_at;

namespace {
constexpr int kFavoritePageSize = 20;

// A folder without a stored title still gets a readable name, both in the mode title and in the
// status text.
std::string folder_title_of(const Json& md) {
  std::string t = text_at(md, "folder_title");
  return t.empty() ? "未知收藏夹" : t;
}
}  // namespace

void Favorites::register_modes(app::ModeRegistry& modes) {
  app::ModeEntry folders;
  folders.title = kFavoritesTitle;
  folders.refresh = [this] { _show_favorites_list(); };
  modes.add(app::modes::kFavorites, std::move(folders));
  app::ModeEntry videos;
  videos.title_of = [](const Json& md) { return folder_title_of(md); };
  videos.load_more = [this] { _load_favorite_videos_more(); };
  videos.refresh = [this] {
    // Before any folder has been opened the remembered folder is null, and a refresh does nothing.
    if (!current_favorite_data.is_null()) _show_favorite_videos_in_main_list_by_data(current_favorite_data);
  };
  modes.add(app::modes::kFavoriteVideos, std::move(videos));
}

// ---- the folder list -------------------------------------------------------------

void Favorites::on_view_favorites() {
  ListSource src;
  src.mode = app::modes::kFavorites;
  src.needs_login = true;
  src.columns = {{u8("视频数"), 80}, {u8("公开状态"), 80}, {u8("创建时间"), 120}};
  src.busy_text = u8("正在加载收藏夹列表...");
  src.login_failure_prefix = "获取用户信息失败: ";
  src.login_failure_filters_network = true;
  // The callback ignores the account it is given, because the folder request takes no user id.
  begin_own_list(shell_, src, {{"folders", Json::array()}}, [this](const Json&) { load_folders(); });
}

// The refresh path of the folder list: it sets none of the login options of on_view_favorites and
// never pushes, so F5 adds no history entry.
void Favorites::_show_favorites_list() {
  ListSource src;
  src.mode = app::modes::kFavorites;
  src.push = PushRule::Never;
  src.columns = {{u8("视频数"), 80}, {u8("公开状态"), 80}, {u8("创建时间"), 120}};
  src.busy_text = u8("正在加载收藏夹列表...");
  if (!begin_list(shell_, src, {{"folders", Json::array()}})) return;
  load_folders();
}

void Favorites::load_folders() {
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [](service::BiliClient& c) {
    Json reply = c.get_user_favorites();
    ListPage page = to_page(folder_rows(reply));
    const Json& list = service::member(reply, "list");
    // The reply's raw list is kept beside the built rows; anything but an array becomes an empty
    // one, so mode_data["folders"] can be read as an array.
    page.info["folders"] = list.is_array() ? list : Json::array();
    return page;
  };
  load.on_page = [&s](ListPage& page) { s.mode_data = {{"folders", page.info["folders"]}}; };
  load.on_done = [&s](const ListPage& page) {
    s.set_busy(false, u8(std::string(kFavoritesTitle) + " " + std::to_string(page.rows.size()) + " 个"));
  };
  load.on_error = [&s](const LoadError& e) { show_list_failure(s, "加载收藏夹列表失败: ", e.message, true); };
  load_page(shell_, std::move(load));
}

// ---- a folder's videos -------------------------------------------------------------

void Favorites::_show_favorite_videos_in_main_list(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  // Copied, since row points at an item of the shown list, which the following steps may replace.
  const Json folder = *row;
  // History is saved here, with the chosen index, while the folder list is still shown.
  // load_first_page itself never pushes, so skipping this step would leave no way back to the
  // folder list.
  shell_._save_current_to_history_at(idx);
  current_favorite_data = folder;
  load_first_page(folder);
}

// Opens a folder from its data instead of a row, as F5 does, and saves no history. The folder is
// remembered before its id is checked, so a folder without an id is still what the next refresh
// tries.
void Favorites::_show_favorite_videos_in_main_list_by_data(const Json& folder) {
  if (!folder.is_object() || folder.empty()) return;
  current_favorite_data = folder;
  if (int_at(folder, "fid", 0) == 0) {
    shell_.show_error(u8("无法获取收藏夹ID"), u8("错误"));
    return;
  }
  load_first_page(folder);
}

// Loads page 1 and switches the view only once it has come: on_page does the begin_list call that
// other loads make before fetching. The folder is captured by value because the caller's object
// may change in the meantime.
void Favorites::load_first_page(const Json& folder) {
  const std::int64_t fid = int_at(folder, "fid", 0);
  if (fid == 0) {
    shell_.show_error(u8("无法获取收藏夹ID"), u8("错误"));
    return;
  }
  // A load still running for the present list is ended first, so its late page cannot land among
  // this folder's videos.
  if (shell_.loading) shell_.invalidate_list_loads();
  const std::string title = text_at(folder, "title");
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [fid](service::BiliClient& c) {
    Json reply = c.get_favorite_videos(fid, 1, kFavoritePageSize);
    ListPage page = to_page(folder_first_page(reply));
    page.info["no_more"] = reply_says_no_more(reply);
    return page;
  };
  // The list shown stays until the page has come: a failure leaves it.
  load.on_page = [this, &s, fid, title, folder](ListPage& page) {
    ListSource src;
    src.mode = app::modes::kFavoriteVideos;
    src.push = PushRule::Never;
    src.columns = {{u8("UP主"), 150}, {u8("收藏时间"), 150}, {u8("时长"), 100}};
    const std::int64_t total = int_at(page.info, "total", 0);
    // Three signs end a folder at its first page. With a total of 45 and 20 rows it stays open;
    // with 15 of 15 it is ended. A total of 0 counts as unknown, so 20 rows with no total stay
    // open.
    const bool ended = page.info["no_more"].get<bool>() || page.rows.empty() ||
                       (total > 0 && static_cast<std::int64_t>(page.rows.size()) >= total);
    begin_list(s, src,
               {{"fid", fid}, {"folder_title", title}, {"page", 1}, {"total", total}, {"ended", ended}});
    // Set together with the new list, so load-more never asks for a folder whose videos are not
    // shown.
    current_favorite_folder = folder;
  };
  load.on_done = [&s, title](const ListPage& page) {
    s.set_busy(false, u8("收藏夹: " + title + " - " + std::to_string(page.rows.size()) + " 个视频"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("加载收藏夹视频失败: " + e.message), u8("错误"));
  };
  // begin_list has not run yet at this point, so the busy text has to be set by hand.
  shell_.set_busy(true, u8("正在加载收藏夹视频..."));
  load_page(shell_, std::move(load));
}

void Favorites::_load_favorite_videos_more() {
  if (!can_load_more(shell_)) return;
  // The id comes from the folder on screen, not from current_favorite_data, which may already name
  // one that failed to open.
  const std::int64_t fid = int_at(current_favorite_folder, "fid", 0);
  if (fid == 0) return;
  const Json& md = shell_.mode_data;
  // A folder ends at its total, at a page that says nothing follows and at
  // an empty page; F5 starts it again.
  const Json& ended = service::member(md, "ended");
  if (ended.is_boolean() && ended.get<bool>()) return;
  const std::int64_t page = int_at(md, "page", 1);
  const std::int64_t total = int_at(md, "total", 0);
  // With a total of 45, 40 listed videos still lead to a request for page 3, while 45 stop here. A
  // total of 0 gives no limit, and only the ended flag stops the paging.
  if (total > 0 && static_cast<std::int64_t>(shell_.results.size()) >= total) return;
  const int next = static_cast<int>(page + 1);
  // A snapshot of the rows is handed to the fetch, so building the new rows does not read
  // shell_.results while the load is running.
  const std::vector<Json> listed = shell_.results;
  Shell& s = shell_;
  PageLoad load;
  load.select_first = false;
  load.fetch = [fid, next, listed](service::BiliClient& c) {
    Json reply = c.get_favorite_videos(fid, next, kFavoritePageSize);
    BuiltRows built = folder_later_page(reply, listed);
    ListPage p = to_page(std::move(built));
    p.info["no_more"] = reply_says_no_more(reply);
    return p;
  };
  load.on_page = [&s, next](ListPage& p) {
    // An empty page sets ended and leaves the page number alone. A page that has items but says
    // nothing follows does both: it sets ended and still moves the number on. The test uses the
    // received count, not the number of rows built.
    if (service::int_at(p.info, "received", 0) == 0 || p.info["no_more"].get<bool>()) s.mode_data["ended"] = true;
    if (service::int_at(p.info, "received", 0) > 0) s.mode_data["page"] = next;
  };
  load.on_done = [&s, next](const ListPage& p) {
    // An empty page only clears the busy state, so the status does not claim that page was loaded.
    if (service::int_at(p.info, "received", 0) == 0) {
      s.set_busy(false);
      return;
    }
    s.set_busy(false, u8("收藏夹: " + folder_title_of(s.mode_data) + " - " + std::to_string(s.results.size()) +
                         " 个视频 [已加载第 " + std::to_string(next) + " 页]"));
  };
  load.on_error = [&s](const LoadError& e) {
    s.set_busy(false);
    s.show_error(u8("加载更多收藏夹视频失败: " + e.message), u8("错误"));
  };
  load_page(shell_, std::move(load));
}

// ---- folder changes ------------------------------------------------------------------

void Favorites::on_create_favorite_folder() {
  auto* forms = shell_.ports.find<app::DetailDialogsPort>();
  if (!forms) {
    app::not_implemented("FavoriteFolderCreateDialog");
    return;
  }
  std::optional<app::FolderForm> form = forms->ask_folder_form(shell_.frame, "新建收藏夹", "", true, "");
  // No form means there is nothing to send, so the method ends without a request or a message.
  if (!form) return;
  const std::string name = form->folder_name, description = form->description;
  Shell* s = &shell_;
  run_action(
      shell_, [name, description](service::BiliClient& c) { return c.create_favorite_folder(name, description); },
      [this, s, name](Json) {
        s->show_info(u8("成功创建收藏夹: " + name), u8("成功"));
        // Running loads are ended before the rows are cleared, so an old page cannot refill the
        // list between the clearing and the reload. The reload then shows what the service holds
        // rather than a locally edited row.
        s->invalidate_list_loads();
        s->results.clear();
        if (s->list) s->list->clear();
        on_view_favorites();
      },
      "创建收藏夹失败: ");
}

void Favorites::on_rename_favorite_folder(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  if (int_at(*row, "fid", 0) == 0) {
    shell_.show_error(u8("无法获取收藏夹ID"), u8("错误"));
    return;
  }
  auto* forms = shell_.ports.find<app::DetailDialogsPort>();
  if (!forms) {
    app::not_implemented("FavoriteFolderCreateDialog");
    return;
  }
  // The id and the old texts are copied out before the dialog opens; nothing after it reads row,
  // so a list that changes meanwhile does no harm.
  const std::int64_t fid = int_at(*row, "fid", 0);
  const std::string old_title = text_at(*row, "title");
  const std::string old_intro = text_at(*row, "intro");
  std::optional<app::FolderForm> form =
      forms->ask_folder_form(shell_.frame, "重命名收藏夹", old_title, true, old_intro);
  if (!form) return;
  const bool name_changed = form->folder_name != old_title;
  const bool intro_changed = form->description != old_intro;
  // A confirmed form with both fields unchanged sends nothing.
  if (!name_changed && !intro_changed) return;
  // The title is sent in every case, the description only when it changed. Changing just the name
  // passes an empty optional for intro, while clearing a description passes an empty text, which
  // is a different value.
  std::optional<std::string> intro;
  if (intro_changed) intro = form->description;
  const std::string new_title = form->folder_name;
  std::string report = "成功修改收藏夹:";
  if (name_changed) report += "\n名称: " + old_title + " -> " + new_title;
  if (intro_changed) report += "\n描述已更新";
  Shell* s = &shell_;
  run_action(
      shell_, [fid, new_title, intro](service::BiliClient& c) { return c.rename_favorite_folder(fid, new_title, intro); },
      [this, s, report](Json) {
        s->show_info(u8(report), u8("成功"));
        s->invalidate_list_loads();
        s->results.clear();
        if (s->list) s->list->clear();
        on_view_favorites();
      },
      "重命名收藏夹失败: ");
}

void Favorites::on_delete_favorite_folder(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  const std::int64_t fid = int_at(*row, "fid", 0);
  if (fid == 0) {
    shell_.show_error(u8("无法获取收藏夹ID"), u8("错误"));
    return;
  }
  const std::string title = text_at(*row, "title");
  const wxString question = u8("确定要删除收藏夹「" + title + "」吗？\n删除后将无法恢复，收藏夹中的所有视频也将被移除。");
  // Deletion needs an explicit yes: a shell without dialogs, or any other answer, leaves the
  // folder as it is.
  if (!shell_.dialogs || !shell_.dialogs->ask_yes_no_default_no(shell_.frame, question, u8("确认删除收藏夹")))
    return;
  Shell* s = &shell_;
  run_action(
      shell_, [fid](service::BiliClient& c) { return c.delete_favorite_folder(fid); },
      [this, s, title](Json) {
        s->show_info(u8("成功删除收藏夹: " + title), u8("成功"));
        s->invalidate_list_loads();
        s->results.clear();
        if (s->list) s->list->clear();
        on_view_favorites();
      },
      "删除收藏夹失败: ");
}

}  // namespace vorlent::lists
