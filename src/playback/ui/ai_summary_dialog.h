#pragma once
// The service's AI summary of the playing video: the text on one page, the
// timed outline on the other; Enter on an outline row jumps the video.
#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <string>

#include "playback/player_danmaku.h"

class wxDataViewListCtrl;
class wxNotebook;
class wxTextCtrl;
class wxStaticText;

namespace vorlent::playback {

class AiSummaryDialog : public wxDialog {
 public:
  // `jump` gets the section's whole seconds after the dialog has ended.
  AiSummaryDialog(wxWindow* parent, const std::string& window_title, AiSummaryView view,
                  std::function<void(std::int64_t seconds)> jump);

  wxNotebook* notebook() const { return notebook_; }
  wxTextCtrl* summary_text() const { return summary_; }
  wxDataViewListCtrl* outline() const { return outline_; }
  wxStaticText* votes() const { return votes_; }
  void activate_row(int row);

 private:
  AiSummaryView view_;
  std::function<void(std::int64_t)> jump_;
  wxNotebook* notebook_ = nullptr;
  wxTextCtrl* summary_ = nullptr;
  wxDataViewListCtrl* outline_ = nullptr;
  wxStaticText* votes_ = nullptr;
};

}  // namespace vorlent::playback
