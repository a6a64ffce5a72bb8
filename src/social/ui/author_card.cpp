// The author card and the plain profile of a user behind a row.
#include "common/log.h"
#include "service/bili_api.h"
#include "social/detail_texts.h"
#include "social/row_links.h"
#include "social/ui/social_feature.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;

// Finds the author's id from the cheapest source first: the row's owner, then its own mid, then
// its uid. Only when all three fail is the video's record fetched on a worker to read its owner. A
// row without video ids either ends in an error box.
void SocialFeature::on_show_author_info(int idx) {
  const ResultItem* row = row_at(idx);
  if (!row) return;
  const Json& owner = service::member(*row, "owner");
  std::int64_t mid = 0;
  // decimal_id never yields 0, so 0 can stand for "not found yet" through these steps.
  if (owner.is_object()) mid = social::decimal_id(service::member(owner, "mid")).value_or(0);
  if (mid == 0) mid = social::decimal_id(service::member(*row, "mid")).value_or(0);
  if (mid == 0) mid = social::decimal_id(service::member(*row, "uid")).value_or(0);
  if (mid != 0) {
    _show_author_info_dialog(mid);
    return;
  }
  const auto ids = social::video_ids_of(*row);
  if (!ids.any()) {
    shell_.show_error(u8("无法获取作者信息"), u8("错误"));
    return refocus_list();
  }
  shell_.set_busy(true, u8("加载UP主信息..."));
  // The worker gets its own copy of the client and the ids and does not capture `this`, so it
  // touches no member of the feature.
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, ids]() -> std::int64_t {
        if (!client) throw service::BiliApiError("账号未登录");
        Json info = client->get_video_info(ids.given_bvid(), ids.given_aid());
        // A record without a usable owner gives 0 here, and the next callback reports that as its
        // own error.
        return social::decimal_id(service::member(service::member(info, "owner"), "mid")).value_or(0);
      },
      [this](std::int64_t author) {
        if (author == 0) {
          // No card follows on this path, so the busy state has to be ended here.
          shell_.set_busy(false);
          shell_.show_error(u8("无法获取UP主信息"), u8("错误"));
          return refocus_list();
        }
        // The busy state stays on across this second fetch; the settle step passed there ends it
        // on success and on failure.
        _show_author_info_dialog(author);
      },
      [this](const ui::WorkError& e) {
        shell_.set_busy(false);
        shell_.show_error(u8("获取UP主信息失败: " + e.message), u8("错误"));
        refocus_list();
      },
      shell_.gate);
}

namespace {

// The user card of `mid` as a profile, on a worker (`as_author`: the author
// card's profile). `settle` runs first on either outcome; a failure is boxed
// as "{failure_prefix}{e}" before `refocus`.
void fetch_profile(Shell& shell, std::int64_t mid, bool as_author, std::function<void()> settle,
                   std::function<void(const Json&)> open, std::function<void()> refocus,
                   std::string failure_prefix) {
  auto client = shell.client;
  // The callbacks run after this function has returned, so they keep a pointer to the shell, which
  // must still exist by then.
  Shell* s = &shell;
  ui::run_in_background(
      shell.frame,
      [client, mid, as_author]() -> Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return social::profile_from_card(client->get_user_card(mid), mid, as_author);
      },
      [settle, open = std::move(open)](Json profile) {
        // Both callbacks hold a copy of `settle`, as either may be the one to run; `open` and
        // `refocus` have one user each and are moved. Settling first means the busy state is over
        // before a dialog opens.
        settle();
        open(profile);
      },
      [s, settle, refocus = std::move(refocus), failure_prefix](const ui::WorkError& e) {
        settle();
        s->show_error(u8(failure_prefix + e.message), u8("错误"));
        refocus();
      },
      shell.gate);
}

}  // namespace

// Asks for the author form of the profile and opens it with the follow button. Both ways through
// on_show_author_info end here, with or without the video lookup.
void SocialFeature::_show_author_info_dialog(std::int64_t mid) {
  // The author card was asked for under the busy text.
  fetch_profile(
      shell_, mid, true, [this] { shell_.set_busy(false); },
      [this](const Json& profile) { open_user_info_dialog(profile, true); }, [this] { refocus_list(); },
      "获取UP主信息失败: ");
}

// The plain counterpart: it sets no busy state, so its settle step is empty, and the dialog opens
// without the follow button.
void SocialFeature::show_user_detail_dialog(std::int64_t mid) {
  fetch_profile(
      shell_, mid, false, [] {}, [this](const Json& profile) { open_user_info_dialog(profile, false); },
      [this] { refocus_list(); }, "获取用户信息失败: ");
}

void SocialFeature::open_user_info_dialog(const Json& profile, bool show_follow_button) {
  // Stored before anything opens, so last_profile already matches the profile on show while the
  // dialog is up.
  last_profile = profile;
  // When open_profile is set it takes the place of the built-in dialog and gets the same two
  // arguments.
  if (open_profile) {
    open_profile(profile, show_follow_button);
    return;
  }
  show_user_info_dialog(profile, show_follow_button);
}

}  // namespace vorlent::app
