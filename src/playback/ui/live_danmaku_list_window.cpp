#include "playback/ui/live_danmaku_list_window.h"

#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <exception>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "ui/text.h"

namespace vorlent::playback {

using ui::u8;

LiveDanmakuListWindow::LiveDanmakuListWindow(const LiveDanmakuList* source,
                                             std::function<void()> on_closed)
    : wxFrame(nullptr, wxID_ANY, u8("实时弹幕"), wxDefaultPosition, wxSize(500, 400)),
      source_(source),
      on_closed_(std::move(on_closed)),
      timer_(this) {
  SetMinSize(wxSize(400, 300));
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  list_ = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxDV_SINGLE | wxDV_HORIZ_RULES | wxDV_VERT_RULES);
  list_->SetName(u8("实时弹幕列表"));
  platform::set_accessible_name(list_, u8("实时弹幕列表"));
  platform::disable_type_ahead(list_);
  list_->AppendTextColumn(u8("内容"), wxDATAVIEW_CELL_INERT, 280);
  list_->AppendTextColumn(u8("用户"), wxDATAVIEW_CELL_INERT, 100);
  list_->AppendTextColumn(u8("时间"), wxDATAVIEW_CELL_INERT, 70);
  sizer->Add(list_, 1, wxEXPAND);
  panel->SetSizer(sizer);
  CreateStatusBar();
  Centre();

  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refresh_if_changed(); }, timer_.GetId());
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) Close();
    else e.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    if (closing_) return;
    closing_ = true;
    timer_.Stop();
    if (on_closed_) on_closed_();
    Destroy();
  });
  fill();
  timer_.Start(1000);
}

LiveDanmakuListWindow::~LiveDanmakuListWindow() { timer_.Stop(); }

wxString LiveDanmakuListWindow::status_text() const {
  return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString();
}

void LiveDanmakuListWindow::fill() {
  list_->DeleteAllItems();
  std::size_t count = 0;
  if (source_) {
    const auto& entries = source_->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      wxVector<wxVariant> cells;
      cells.push_back(wxVariant(u8(it->text)));
      cells.push_back(wxVariant(u8(it->user)));
      cells.push_back(wxVariant(u8(it->time)));
      list_->AppendItem(cells);
    }
    count = entries.size();
    shown_revision_ = source_->revision();
  }
  SetStatusText(u8("共 ") + wxString::Format("%zu", count) + u8(" 条弹幕"));
}

void LiveDanmakuListWindow::refresh_if_changed() {
  try {
    if (closing_ || !source_ || source_->revision() == shown_revision_) return;
    fill();
  } catch (const std::exception& e) {
    log_debug(std::string("live danmaku list refresh: ") + e.what());
  }
}

}  // namespace vorlent::playback
