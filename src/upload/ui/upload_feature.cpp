/*
 * Takes the upload command from the login check to the progress window. The check asks for the
 * user's info in the background, and its continuation opens the form only for a logged-in account.
 * The record the form accepted then goes to the progress window. opening_ turns away a second
 * command while the check runs, and both continuations release it.
 */
#include "upload/ui/upload_feature.h"

#include <memory>

#include "app/shell/ports/playback_port.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "upload/ui/cover_codec.h"
#include "upload/ui/video_upload_dialog.h"
#include "upload/ui/video_upload_progress_dialog.h"

namespace vorlent::app {

upload::UploadContext UploadFeature::upload_context() {
  upload::UploadContext ctx;
  ctx.client = shell_.client;
  ctx.dialogs = shell_.dialogs;
  ctx.gate = shell_.gate;
  ctx.app_post = ui::window_post(shell_.frame, shell_.gate);
  if (open_browser) {
    ctx.open_browser = open_browser;
  } else {
    // The port is looked up when a page is opened, not now, and without one the call does nothing.
    // The lambda keeps a plain pointer, so the shell must outlive the context.
    Shell* s = &shell_;
    ctx.open_browser = [s](const std::string& url) {
      if (auto* playback = s->ports.find<PlaybackPort>()) playback->open_in_browser(url);
    };
  }
  ctx.speak = speak;
  return ctx;
}

void UploadFeature::on_upload_video() {
  if (opening_) return;
  opening_ = true;
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client] {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->get_user_info();
      },
      [this](service::Json info) {
        opening_ = false;
        const auto& is_login = service::member(info, "isLogin");
        // The flag may be a boolean or a number: true and 1 pass, and the fallback of 0 counts as
        // not logged in.
        if (!(is_login.is_boolean() ? is_login.get<bool>() : service::as_int(is_login, 0) != 0)) {
          shell_.show_info(u8("请先登录"), u8("提示"));
          return;
        }
        open_upload_form();
      },
      [this](const ui::WorkError& e) {
        opening_ = false;
        shell_.show_error(u8("打开投稿对话框失败: ") + u8(e.message), u8("错误"));
      },
      shell_.gate);
}

void UploadFeature::open_upload_form() {
  try {
    upload::UploadContext ctx = upload_context();
    // Read by the upload worker only; set once, before the first upload.
    if (ctx.client && !ctx.client->cover_preparer) upload::install_cover_preparation(*ctx.client);
    auto* form = new upload::VideoUploadDialog(shell_.frame, ctx);
    // Destroy is how wxWidgets disposes of a dialog; the guard calls it on the early return and on
    // an exception too.
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> form_guard(form, [](wxDialog* d) { d->Destroy(); });
    // The form ends with OK only once its checks have passed.
    if (form->ShowModal() != wxID_OK || !form->accepted_record()) return;
    auto* progress = new upload::VideoUploadProgressDialog(shell_.frame, ctx, *form->accepted_record());
    std::unique_ptr<wxDialog, void (*)(wxDialog*)> progress_guard(progress, [](wxDialog* d) { d->Destroy(); });
    progress->ShowModal();
  } catch (const std::exception& e) {
    shell_.show_error(u8("打开投稿对话框失败: ") + u8(e.what()), u8("错误"));
  }
}

}  // namespace vorlent::app
