// Like, coin, favourite, triple and their undoing on a row of the main list,
// and the dynamic actions. Every worker reports every failure in its box.
#include <wx/arrstr.h>

#include "app/shell/ports/lists_port.h"
#include "service/bili_api.h"
#include "social/detail_texts.h"
#include "social/row_links.h"
#include "social/ui/favorite_folder_dialog.h"
#include "social/ui/social_feature.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;

namespace {

// One service call on a worker; the success box or "{prefix}{e}" on the GUI
// thread, then the focus back on the list.
template <class Work>
void run_row_call(Shell& shell, std::function<void()> refocus, Work work, std::string success, std::string success_title,
                  std::string failure_prefix) {
  // The worker gets its own copy of the client handle, so it reads nothing from the shell while it
  // runs. The shell itself is needed only by the two callbacks.
  auto client = shell.client;
  Shell* s = &shell;
  ui::run_in_background(
      shell.frame,
      [client, work = std::move(work)]() mutable {
        // Thrown on the worker, so a missing login takes the same way out as a failed call and
        // shows up behind the caller's prefix, for example after "点赞失败: ".
        if (!client) throw service::BiliApiError("账号未登录");
        work(*client);
      },
      [s, refocus, success, success_title] {
        s->show_info(u8(success), u8(success_title));
        refocus();
      },
      [s, refocus, failure_prefix](const ui::WorkError& e) {
        s->show_error(u8(failure_prefix + e.message), u8("错误"));
        refocus();
      },
      shell.gate);
}

// The boxes of a like and of its undoing.
struct LikeTexts {
  const char* success;
  // Ends in a colon and a space, because run_row_call appends the error message to it directly.
  const char* failure_prefix;
};
constexpr LikeTexts kVideoLike{"点赞成功！", "点赞失败: "};
constexpr LikeTexts kVideoUnlike{"已取消点赞", "取消点赞失败: "};
constexpr LikeTexts kDynamicLike{"动态点赞成功！", "动态点赞失败: "};
constexpr LikeTexts kDynamicUnlike{"已取消动态点赞", "取消动态点赞失败: "};

// Liking and undoing share this path and differ in the flag and the texts. The ids are copied out
// of the row before the worker starts, so a list that changes meanwhile cannot alter which video
// is meant.
void like_video_row(Shell& shell, std::function<void()> refocus, const ResultItem* row, bool like,
                    const LikeTexts& texts) {
  // An index outside the list ends here without a box or a change of focus.
  if (!row) return;
  const auto ids = social::video_ids_of(*row);
  run_row_call(
      shell, std::move(refocus),
      [ids, like](service::BiliClient& c) { c.like_video(ids.given_bvid(), ids.given_aid(), like); },
      texts.success, "成功", texts.failure_prefix);
}

}  // namespace

void SocialFeature::on_like_video(int idx) {
  like_video_row(shell_, [this] { refocus_list(); }, row_at(idx), true, kVideoLike);
}

void SocialFeature::on_unlike_video(int idx) {
  like_video_row(shell_, [this] { refocus_list(); }, row_at(idx), false, kVideoUnlike);
}

namespace {

// The row's dynamic id; the box and nothing when it has none.
std::optional<std::int64_t> dynamic_id_of(Shell& shell, const ResultItem& row) {
  auto id = social::decimal_id(service::member(row, "dynamic_id"));
  if (!id) shell.show_error(u8("无法获取动态ID"), u8("错误"));
  return id;
}

// The dynamic counterpart of like_video_row. It needs an id that can be read from the row and
// gives up before any service call when there is none.
void like_dynamic_row(Shell& shell, std::function<void()> refocus, const ResultItem* row, bool like,
                      const LikeTexts& texts) {
  if (!row) return;
  auto id = dynamic_id_of(shell, *row);
  // dynamic_id_of has already shown the error box, so what is left to do is to put the focus back.
  if (!id) return refocus();
  const std::int64_t did = *id;
  run_row_call(
      shell, std::move(refocus), [did, like](service::BiliClient& c) { c.like_dynamic(did, like); },
      texts.success, "成功", texts.failure_prefix);
}

}  // namespace

void SocialFeature::on_like_dynamic(int idx) {
  like_dynamic_row(shell_, [this] { refocus_list(); }, row_at(idx), true, kDynamicLike);
}

void SocialFeature::on_unlike_dynamic(int idx) {
  like_dynamic_row(shell_, [this] { refocus_list(); }, row_at(idx), false, kDynamicUnlike);
}

// The id is checked before the prompt opens, so nobody types a comment for a row that cannot be
// reposted. After the prompt the row pointer is not used again; the worker holds copies of the id
// and the text.
void SocialFeature::on_repost_dynamic(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  auto id = dynamic_id_of(shell_, *row);
  if (!id) return refocus_list();
  std::optional<wxString> text;
  if (shell_.dialogs) text = shell_.dialogs->ask_text(shell_.frame, u8("输入转发评论（可留空）:"), u8("转发动态"));
  // Tests for an answer, not for content: an empty comment passes and reposts without text, as the
  // prompt promises. A shell without dialogs also leaves the answer unset and ends here.
  if (!text) return refocus_list();
  const std::int64_t did = *id;
  const std::string content = to_utf8(*text);
  run_row_call(
      shell_, [this] { refocus_list(); }, [did, content](service::BiliClient& c) { c.repost_dynamic(did, content); },
      "转发动态成功！", "成功", "转发动态失败: ");
}

// The ids are taken before the choice dialog opens, so the row is not read again once the user has
// answered.
void SocialFeature::on_coin_video(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const auto ids = social::video_ids_of(*row);
  wxArrayString choices;
  choices.Add(u8("投1个币"));
  choices.Add(u8("投2个币"));
  std::optional<int> chosen;
  if (shell_.dialogs) chosen = shell_.dialogs->ask_single_choice(shell_.frame, u8("选择投币数量"), u8("投币"), choices, 0);
  // Choices are list indexes, and just 0 and 1 have an entry. Anything else must stop here,
  // because the next step turns the index straight into a number of coins.
  if (!chosen || *chosen < 0 || *chosen > 1) return refocus_list();
  // Index 0 is one coin and index 1 is two, so the second entry gives multiply = 2 and the box
  // says "已投2个币".
  const int multiply = *chosen + 1;
  run_row_call(
      shell_, [this] { refocus_list(); },
      [ids, multiply](service::BiliClient& c) { c.coin_video(ids.given_bvid(), ids.given_aid(), multiply, false); },
      "投币成功！已投" + std::to_string(multiply) + "个币", "成功", "投币失败: ");
}

// The chooser runs first on the GUI thread, and the service call starts once a folder with a
// usable id has come back.
void SocialFeature::on_favorite_video(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const auto ids = social::video_ids_of(*row);
  Json folder;
  {
    // The inner scope destroys the chooser before the call starts. The folder is therefore copied
    // out of it, and only on OK.
    social::FavoriteFolderDialog chooser(shell_.frame, shell_.client, shell_.dialogs, shell_.gate);
    if (chooser.ShowModal() == wxID_OK) folder = chooser.selected_folder;
  }
  // An id that cannot be read as a number becomes 0, and 0 stands for "no folder": the action then
  // ends with no box and no service call.
  const std::int64_t fid = social::decimal_id(service::member(folder, "id")).value_or(0);
  if (fid == 0) return refocus_list();
  std::string name = service::text_at(folder, "title");
  // Keeps the success box readable for a folder without a title: it then says 「收藏夹」 instead of
  // empty brackets.
  if (name.empty()) name = "收藏夹";
  run_row_call(
      shell_, [this] { refocus_list(); },
      [ids, fid](service::BiliClient& c) { c.add_to_favorite(ids.given_bvid(), ids.given_aid(), fid); },
      "已成功收藏到「" + name + "」", "收藏成功", "收藏失败: ");
}

// Does not go through run_row_call, because the success text is built from the service's reply and
// the failure prefix depends on the kind of error. Both are known only after the call.
void SocialFeature::on_triple_support_video(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const auto ids = social::video_ids_of(*row);
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, ids]() -> Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->triple_like(ids.given_bvid(), ids.given_aid());
      },
      [this](Json result) {
        shell_.show_info(u8(social::triple_report(result)), u8("三连成功"));
        refocus_list();
      },
      [this](const ui::WorkError& e) {
        // Keeps a failure reported by the service apart from any other error on the worker; the
        // message after the prefix comes from the same field in both cases.
        shell_.show_error(u8((e.service_error ? "一键三连失败: " : "一键三连出现异常: ") + e.message), u8("错误"));
        refocus_list();
      },
      shell_.gate);
}

// ---- removing from the favourites ----------------------------------------------

void SocialFeature::on_unfavorite_video(int idx) { unfavorite(idx, false); }

// The Delete key's way in, registered for the videos of a folder. Unlike the plain entry it asks
// first, and it loads the folder again afterwards when the folder is known.
void SocialFeature::on_unfavorite_video_with_refresh(int idx) { unfavorite(idx, true); }

// The flag decides three things: whether the user is asked first, when the row may leave the list,
// and when the folder is loaded again. Everything the answer has to be compared with is recorded
// before the worker starts.
void SocialFeature::unfavorite(int idx, bool asked_by_delete_key) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  // A full copy, because the success callback compares it with the list as it is then. A pointer
  // into the results would not survive a reload or an erase.
  const ResultItem acted = *row;
  const auto ids = social::video_ids_of(acted);
  if (asked_by_delete_key) {
    std::string title = service::text_at(acted, "title");
    if (title.empty()) title = "未知视频";
    if (!shell_.ask_yes_no(u8("确定要取消收藏视频「" + title + "」吗？"), u8("确认取消收藏"))) return refocus_list();
  }
  auto* lists = shell_.ports.find<ListsPort>();
  const Json folder = lists ? lists->current_favorite_folder() : Json();
  // Without a lists port the folder is a null value, which fails is_object. An empty object counts
  // as unknown too.
  const bool folder_known = folder.is_object() && !folder.empty();
  const std::uint64_t generation = shell_.list_generation;
  auto client = shell_.client;
  // The port is looked up when the reload happens, not kept from now. The folder is held by value,
  // so the one that was open at the time of the request is shown.
  auto reload = [this, folder] {
    if (auto* l = shell_.ports.find<ListsPort>()) l->_show_favorite_videos_in_main_list_by_data(folder);
  };
  ui::run_in_background(
      shell_.frame,
      [client, ids] {
        if (!client) throw service::BiliApiError("账号未登录");
        // No folder is named: the video leaves every folder that holds it,
        // also in a folder's list.
        client->remove_from_favorite(ids.given_bvid(), ids.given_aid());
      },
      [this, idx, acted, generation, folder_known, folder, asked_by_delete_key, reload] {
        // The mode is read when the answer arrives, while folder_known was settled before the
        // call. The user may have moved to another list in between.
        const bool in_folder_lists = shell_.mode == modes::kFavorites || shell_.mode == modes::kFavoriteVideos;
        // The row goes only when it is still the row that was acted on, in
        // the same load of the list.
        const ResultItem* now = row_at(idx);
        // The generation alone is not enough, since the erase below shifts rows without changing
        // it. Say two requests are sent for row 3: the first answer erases it and the next video
        // moves up to 3; the second answer then finds other ids and leaves that video in place.
        const bool same_row = now && shell_.list_generation == generation &&
                              social::video_ids_of(*now).bvid == social::video_ids_of(acted).bvid &&
                              social::video_ids_of(*now).aid == social::video_ids_of(acted).aid;
        // A removal by key needs a known folder. One from the menu needs a favourites list on
        // screen, so in other lists the row stays although the video is no longer a favourite.
        const bool may_remove = asked_by_delete_key ? folder_known : in_folder_lists;
        if (may_remove && same_row) {
          // The results and the list control must lose the same index together, or the later row
          // numbers would point at the wrong items.
          shell_.results.erase(shell_.results.begin() + idx);
          if (shell_.list) shell_.list->delete_row(idx);
          const int left = static_cast<int>(shell_.results.size());
          if (folder_known) {
            std::string title = service::text_at(folder, "title");
            if (title.empty()) title = "收藏夹";
            shell_.set_status(u8("收藏夹: " + title + " - " + std::to_string(left) + " 个视频"));
          }
          if (left > 0 && shell_.list) {
            // The row that moved up takes the selection, or the new last one when the end was
            // removed. With five rows, erasing index 1 selects 1 again; erasing index 4 leaves
            // four rows and selects min(4, 3) = 3.
            const int next = std::min(idx, left - 1);
            shell_.list->select(next);
            shell_.list->focus_row(next);
            shell_.list->ensure_visible(next);
          }
        }
        // Settled before the box is shown, on the same state as the removal above. From the menu,
        // the list of a folder's videos is reloaded, while in the other favourites mode the erased
        // row is the whole update.
        const bool reload_now = asked_by_delete_key ? folder_known
                                                    : (shell_.mode == modes::kFavoriteVideos && folder_known);
        shell_.show_info(u8("已取消收藏"), u8("成功"));
        if (reload_now)
          reload();
        else
          refocus_list();
      },
      [this, folder_known, reload](const ui::WorkError& e) {
        const std::string text = "取消收藏失败: " + e.message;
        shell_.set_status(u8(text));
        shell_.show_error(u8(text), u8("错误"));
        // The reload replaces the refocus here as well, and it does not matter how the removal was
        // asked for.
        if (folder_known && shell_.mode == modes::kFavoriteVideos)
          reload();
        else
          refocus_list();
      },
      shell_.gate);
}

}  // namespace vorlent::app
