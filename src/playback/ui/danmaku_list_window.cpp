/*
 * Lists danmaku with their times in a separate top-level window and jumps the video to the row the
 * user activates. The constructor fills the list once from danmaku_, and each row in rows_ keeps
 * the index of its source entry. The close button, Escape and a completed jump all call Close,
 * whose event ends in close_window, where on_closed_ is told and the window destroyed.
 */
#include "playback/ui/danmaku_list_window.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>

#include <exception>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "platform/ui/status_bar.h"
#include "ui/text.h"

namespace vorlent::playback {

using ui::u8;

DanmakuListWindow::DanmakuListWindow(std::vector<Danmaku> danmaku,
                                     std::function<bool(double)> jump,
                                     std::function<void()> on_closed)
    : wxFrame(nullptr, wxID_ANY, u8("弹幕"), wxDefaultPosition, wxSize(800, 600),
              wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX),
      danmaku_(std::move(danmaku)),
      jump_(std::move(jump)),
      on_closed_(std::move(on_closed)) {
  SetMinSize(wxSize(400, 300));
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(panel, wxID_ANY, u8("弹幕"), wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL);
  wxFont font = label->GetFont();
  font.SetPointSize(12);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  label->SetFont(font);
  sizer->Add(label, 0, wxALL | wxEXPAND, 5);
  list_ = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxDV_SINGLE | wxDV_HORIZ_RULES | wxDV_VERT_RULES);
  list_->AppendTextColumn(u8("弹幕内容"), wxDATAVIEW_CELL_INERT, 680);
  list_->AppendTextColumn(u8("时间"), wxDATAVIEW_CELL_INERT, 100);
  platform::set_accessible_name(list_, u8("弹幕列表"));
  platform::disable_type_ahead(list_);
  sizer->Add(list_, 1, wxALL | wxEXPAND, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  close_ = new wxButton(panel, wxID_CLOSE, u8("关闭"));
  row->Add(close_, 0);
  sizer->Add(row, 0, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  SetStatusBar(new platform::AccessibleStatusBar(this));
  SetStatusText(u8("就绪"));
  Centre(wxBOTH);

  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
    activate_row(list_->ItemToRow(e.GetItem()));
  });
  // The hook sees keys before the focused control does, so Escape and Tab work from inside the
  // list too.
  Bind(wxEVT_CHAR_HOOK, &DanmakuListWindow::on_key, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_window(); });
  // Comes last because filling uses the list, the status bar and the focus, all of which must
  // exist by now.
  fill();
}

wxString DanmakuListWindow::status_text() const {
  return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString();
}

void DanmakuListWindow::fill() {
  try {
    list_->DeleteAllItems();
    if (danmaku_.empty()) {
      SetStatusText(u8("没有可用的弹幕数据"));
      return;
    }
    // Rows are kept beside the control because activate_row needs their index, which the list does
    // not display.
    rows_ = danmaku_list_rows(danmaku_);
    for (const auto& r : rows_) {
      wxVector<wxVariant> cells;
      cells.push_back(wxVariant(u8(r.text)));
      cells.push_back(wxVariant(u8(r.time)));
      list_->AppendItem(cells);
    }
    SetStatusText(u8("共加载 ") + wxString::Format("%zu", rows_.size()) + u8(" 条弹幕"));
    platform::set_list_cursor(list_, 0);
    list_->SetFocus();
  } catch (const std::exception& e) {
    SetStatusText(u8("加载弹幕列表失败: ") + u8(e.what()));
  }
}

void DanmakuListWindow::activate_row(int row) {
  if (closing_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
  // The entry is found through the stored index, so the list may be ordered differently from
  // danmaku_.
  const std::size_t index = rows_[static_cast<std::size_t>(row)].index;
  if (index >= danmaku_.size()) return;
  const double seconds = danmaku_[index].time;
  // The window closes only if nothing throws. After an exception from the jump it stays open with
  // the message in the status bar, and another row can be tried.
  try {
    if (jump_) jump_(seconds);
    SetStatusText(u8("已跳转到: ") + u8(danmaku_time_text(seconds)));
    Close();
  } catch (const std::exception& e) {
    log_warning(std::string("danmaku list jump: ") + e.what());
    SetStatusText(u8("跳转失败: ") + u8(e.what()));
  }
}

void DanmakuListWindow::on_key(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) {
    Close();
    return;
  }
  if (key == WXK_TAB) {
    wxWindow* focus = FindFocus();
    // Focus has two stops, the list and the close button, so Tab and Shift+Tab do the same. The
    // list may hold the focus in an inner child window, hence the parent test; focus anywhere else
    // goes to the list.
    if (focus == close_) list_->SetFocus();
    else if (focus == list_ || (focus && focus->GetParent() == list_)) close_->SetFocus();
    else list_->SetFocus();
    return;
  }
  // Other keys must be passed on, or the list would get no arrow keys or Enter.
  event.Skip();
}

void DanmakuListWindow::close_window() {
  if (closing_) return;
  // Set before the callback, so that a Close made from inside on_closed_ returns at once and the
  // notice and Destroy happen a single time. It also makes activate_row ignore rows from here on.
  closing_ = true;
  if (on_closed_) on_closed_();
  Destroy();
}

}  // namespace vorlent::playback
