#pragma once
// Actions on a row of the main list, its context menu, private messages.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class SocialFeature {
 public:
  explicit SocialFeature(Shell& shell);
  void on_like_video(int idx);
  void on_coin_video(int idx);
  void on_favorite_video(int idx);
  void on_triple_support_video(int idx);
  void on_list_right_click2(int idx);
  void on_unfavorite_video_with_refresh(int idx);
  void start_msg_poll_timer();
  void stop_msg_poll_timer();
  void on_show_messages();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
