/*
 * Shows the account's submissions in a list that grows page by page. Each load runs in the
 * background, and its reply becomes rows on the GUI thread. Cursor moves and scrolling both end in
 * load_more_if_near_end, which asks for the following page. is_loading_ admits one load at a time,
 * and has_more_ stops further requests once a reply says that nothing follows. Row colours live in
 * a vector beside the store's rows, so the two have to be cleared and filled together.
 */
#include "upload/ui/submissions_page.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "service/bili_api.h"
#include "ui/text.h"

namespace vorlent::upload {

using ui::u8;

// The list's rows with a colour each, given to GTK as the row's attribute.
class SubmissionsPage::ColouredStore : public wxDataViewListStore {
 public:
  // One entry per row, in row order; GetAttrByRow looks the colour up by the row's index.
  std::vector<StateColour> colours;
  bool GetAttrByRow(unsigned row, unsigned, wxDataViewItemAttr& attr) const override {
    if (row >= colours.size()) return false;
    switch (colours[row]) {
      case StateColour::Green: attr.SetColour(wxColour(0, 128, 0)); return true;
      case StateColour::Orange: attr.SetColour(wxColour(255, 128, 0)); return true;
      case StateColour::Grey: attr.SetColour(wxColour(128, 128, 128)); return true;
      case StateColour::Normal: return false;
    }
    return false;
  }
};

SubmissionsPage::SubmissionsPage(wxWindow* parent, UploadContext context)
    : wxPanel(parent), ctx_(std::move(context)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  list_ = new wxDataViewListCtrl();
  // Our own store, so that each row carries its state's colour.
  list_->wxDataViewCtrl::Create(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxDV_SINGLE | wxDV_ROW_LINES);
  store_ = new ColouredStore;
  list_->AssociateModel(store_);
  // AssociateModel has taken its own reference. Giving up ours leaves the list as the owner, so
  // store_ is a plain pointer that is good as long as the list is.
  store_->DecRef();
  const std::pair<const char*, int> columns[] = {
      {"BV号", 120}, {"标题", 250}, {"状态", 100}, {"播放", 80}, {"发布时间", 120}};
  for (const auto& [title, width] : columns) list_->AppendTextColumn(u8(title), wxDATAVIEW_CELL_INERT, width);
  platform::set_accessible_name(list_, u8("投稿状态"));
  platform::disable_type_ahead(list_);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  refresh_btn_ = new wxButton(this, wxID_ANY, u8("刷新"));
  row->Add(refresh_btn_, 0, wxALL, 5);
  sizer->Add(row, 0, wxEXPAND);
  SetSizer(sizer);

  refresh_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_refresh_status(); });
  list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
    on_status_item_activated(list_->ItemToRow(e.GetItem()));
  });
  // Keyboard users do not scroll: coming near the end by the cursor loads
  // on as scrolling does.
  list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
    load_more_if_near_end(list_->GetSelectedRow());
  });
  for (auto type : {wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                    wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_BOTTOM})
    list_->Bind(type, [this](wxScrollWinEvent& e) { on_status_scroll(e); });
  list_->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { on_status_scroll(e); });
  if (wxWindow* main = list_->GetMainWindow(); main && main != list_)
    main->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { on_status_scroll(e); });
}

int SubmissionsPage::row_count() const { return static_cast<int>(list_->GetItemCount()); }

StateColour SubmissionsPage::row_colour(int row) const {
  return row >= 0 && static_cast<size_t>(row) < store_->colours.size() ? store_->colours[static_cast<size_t>(row)]
                                                                       : StateColour::Normal;
}

void SubmissionsPage::load_my_videos(int page, bool append) {
  if (is_loading_) return;
  is_loading_ = true;
  // The worker gets its own shared pointer to the client and never touches the page, which belongs
  // to the GUI thread.
  auto client = ctx_.client;
  auto dialogs = ctx_.dialogs;
  ui::run_in_background(
      this,
      [client, page] {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->get_my_videos(page, 20);
      },
      [this, append](service::Json data) { _update_status_list(data, append); },
      [this, dialogs](const ui::WorkError& e) {
        // Cleared before the box, so that a box that blocks does not hold back the next load.
        is_loading_ = false;
        dialogs->message(this, u8("加载投稿列表失败: ") + u8(e.message), u8("错误"), ui::BoxKind::Error);
      },
      ctx_.gate);
}

void SubmissionsPage::_update_status_list(const service::Json& data, bool append) {
  if (!append) {
    list_->DeleteAllItems();
    store_->colours.clear();
  }
  // Counted after the clearing above: a replacing page passes 0, while a page appended to 20 rows
  // passes 20.
  SubmissionPage page = submission_page(data, static_cast<size_t>(row_count()));
  has_more_ = page.has_more;
  for (const auto& r : page.rows) {
    // The colour goes in first, because AppendItem announces the row and its index must then
    // already have an entry.
    store_->colours.push_back(r.colour);
    wxVector<wxVariant> cells;
    for (const auto* text : {&r.bvid, &r.title, &r.state_text, &r.views, &r.created}) cells.push_back(u8(*text));
    list_->AppendItem(cells);
  }
  // Cleared last, so that selection or scroll events raised while the rows change cannot start
  // another load.
  is_loading_ = false;
}

void SubmissionsPage::on_refresh_status() {
  if (is_loading_) return;
  current_page_ = 1;
  has_more_ = true;
  load_my_videos(1, false);
}

void SubmissionsPage::load_more_if_near_end(long last_row) {
  // A negative row is a list without a selection. An empty list has no end to come near; its first
  // page comes from load_my_videos directly.
  if (!has_more_ || is_loading_ || row_count() == 0 || last_row < 0) return;
  if (!near_the_end(last_row, static_cast<size_t>(row_count()))) return;
  ++current_page_;
  load_my_videos(current_page_, true);
}

void SubmissionsPage::on_status_scroll(wxEvent& evt) {
  // Without Skip the list itself would not scroll.
  evt.Skip();
  wxDataViewItem top = list_->GetTopItem();
  long top_row = top.IsOk() ? list_->ItemToRow(top) : 0;
  // With row 5 on top and 12 rows fitting, 17 is passed on.
  load_more_if_near_end(top_row + list_->GetCountPerPage());
}

void SubmissionsPage::on_status_item_activated(int row) {
  if (row < 0 || row >= row_count()) return;
  // The id is read back from the first column. One that is not well formed gives no address, and
  // the activation then does nothing.
  std::string bvid = ui::to_utf8(list_->GetTextValue(static_cast<unsigned>(row), 0));
  if (auto url = video_page_url(bvid); url && ctx_.open_browser) ctx_.open_browser(*url);
}

}  // namespace vorlent::upload
