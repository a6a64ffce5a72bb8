#include "social/ui/social_feature.h"

#include "social/ui/detail_dialogs.h"

namespace vorlent::app {

SocialFeature::SocialFeature(Shell& shell)
    : shell_(shell), detail_dialogs_(std::make_shared<DetailDialogs>(*this, shell)) {
  // Delete in a folder's videos removes the video from favourites.
  ModeEntry folder_videos;
  folder_videos.on_delete = [this](int idx) {
    on_unfavorite_video_with_refresh(idx);
    return true;
  };
  shell_.modes.add(modes::kFavoriteVideos, std::move(folder_videos));
}

void SocialFeature::start_msg_poll_timer() {
  not_implemented("start_msg_poll_timer");
}

void SocialFeature::stop_msg_poll_timer() {
  not_implemented("stop_msg_poll_timer");
}

void SocialFeature::on_show_messages() {
  not_implemented("on_show_messages");
}

}  // namespace vorlent::app
