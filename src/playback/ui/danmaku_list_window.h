#pragma once
// Every danmaku of the playing part with its time; Enter on a row jumps the
// video there, resumes it and closes the window.
#include <wx/frame.h>

#include <functional>
#include <string>
#include <vector>

#include "playback/player_danmaku.h"

class wxDataViewListCtrl;
class wxButton;

namespace vorlent::playback {

class DanmakuListWindow : public wxFrame {
 public:
  // `jump` moves the players and the reader to the second given and resumes
  // (false when there is no player); `on_closed` tells the player window.
  DanmakuListWindow(std::vector<Danmaku> danmaku, std::function<bool(double seconds)> jump,
                    std::function<void()> on_closed);

  wxDataViewListCtrl* list() const { return list_; }
  wxString status_text() const;
  void activate_row(int row);

 private:
  void fill();
  void on_key(wxKeyEvent& event);
  void close_window();

  std::vector<Danmaku> danmaku_;
  std::vector<DanmakuListRow> rows_;
  std::function<bool(double)> jump_;
  std::function<void()> on_closed_;
  wxDataViewListCtrl* list_ = nullptr;
  wxButton* close_ = nullptr;
  bool closing_ = false;
};

}  // namespace vorlent::playback
