#pragma once
// The episode chooser of a bangumi season.
#include <wx/dialog.h>

#include <string>

#include "service/json.h"

class wxDataViewListCtrl;
class wxStaticText;

namespace vorlent::social {

class BangumiEpisodeDialog : public wxDialog {
 public:
  BangumiEpisodeDialog(wxWindow* parent, const std::string& bangumi_title, const service::Json& episodes,
                       const service::Json& bangumi_info);

  service::Json episodes;
  service::Json bangumi_info;
  // The confirmed episode after "播放"; null when no row was selected.
  service::Json selected_episode;

  wxDataViewListCtrl* list() const { return list_; }
  wxString info_line() const;

 private:
  void confirm();
  wxStaticText* info_ = nullptr;
  wxDataViewListCtrl* list_ = nullptr;
};

}  // namespace vorlent::social
