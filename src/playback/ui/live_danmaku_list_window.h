#pragma once
// The live room's received danmaku, newest first, brought up to date every
// second while new ones arrive; the selected row keeps its entry.
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>

#include "playback/player_danmaku.h"

class wxDataViewListCtrl;

namespace vorlent::playback {

class LiveDanmakuListWindow : public wxFrame {
 public:
  // `source` belongs to the player window, which closes this window before
  // it goes.
  LiveDanmakuListWindow(const LiveDanmakuList* source, std::function<void()> on_closed);
  ~LiveDanmakuListWindow() override;

  wxDataViewListCtrl* list() const { return list_; }
  wxString status_text() const;
  // One tick of the 1 s timer.
  void refresh_if_changed();

 private:
  void fill();
  void catch_up();
  void show_count();
  void select_row(int row);

  const LiveDanmakuList* source_;
  std::function<void()> on_closed_;
  wxDataViewListCtrl* list_ = nullptr;
  wxTimer timer_;
  std::uint64_t shown_revision_ = 0;
  bool closing_ = false;
};

}  // namespace vorlent::playback
