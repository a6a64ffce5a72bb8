#include "social/ui/social_feature.h"

namespace vorlent::app {

SocialFeature::SocialFeature(Shell& shell) : shell_(shell) {
  // Delete in a folder's videos removes the video from favourites.
  ModeEntry folder_videos;
  folder_videos.on_delete = [this](int idx) {
    on_unfavorite_video_with_refresh(idx);
    return true;
  };
  shell_.modes.add(modes::kFavoriteVideos, std::move(folder_videos));
}

void SocialFeature::on_like_video(int idx) {
  (void)idx;
  not_implemented("on_like_video");
}

void SocialFeature::on_coin_video(int idx) {
  (void)idx;
  not_implemented("on_coin_video");
}

void SocialFeature::on_favorite_video(int idx) {
  (void)idx;
  not_implemented("on_favorite_video");
}

void SocialFeature::on_triple_support_video(int idx) {
  (void)idx;
  not_implemented("on_triple_support_video");
}

void SocialFeature::on_list_right_click2(int idx) {
  (void)idx;
  not_implemented("on_list_right_click2");
}

void SocialFeature::on_unfavorite_video_with_refresh(int idx) {
  (void)idx;
  not_implemented("on_unfavorite_video_with_refresh");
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
