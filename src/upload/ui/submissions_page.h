#pragma once
// The form's second page, "投稿状态": the account's own submissions with
// their review states, paged by 20 as the list nears its end.
#include <wx/dataview.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

#include "service/json.h"
#include "upload/submissions.h"
#include "upload/ui/upload_context.h"

class wxButton;

namespace vorlent::upload {

class SubmissionsPage : public wxPanel {
 public:
  SubmissionsPage(wxWindow* parent, UploadContext context);

  // Starts one load unless one runs.
  void load_my_videos(int page, bool append);
  // GUI thread: one reply into the list.
  void _update_status_list(const service::Json& data, bool append);
  void on_refresh_status();
  void on_status_scroll(wxEvent& evt);
  void on_status_item_activated(int row);
  // Loads the next page when `last_row` comes within three rows of the end.
  void load_more_if_near_end(long last_row);

  wxDataViewListCtrl* list() const { return list_; }
  wxButton* refresh_button() const { return refresh_btn_; }
  int row_count() const;
  StateColour row_colour(int row) const;
  int current_page() const { return current_page_; }
  bool is_loading() const { return is_loading_; }
  bool has_more() const { return has_more_; }

 private:
  class ColouredStore;

  UploadContext ctx_;
  wxDataViewListCtrl* list_ = nullptr;
  ColouredStore* store_ = nullptr;
  wxButton* refresh_btn_ = nullptr;
  int current_page_ = 1;
  // Set and cleared on the GUI thread: the continuations run there.
  bool is_loading_ = false;
  bool has_more_ = true;
};

}  // namespace vorlent::upload
