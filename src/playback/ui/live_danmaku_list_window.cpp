/*
 * Shows the live room's received danmaku and follows the source list by its revision number. A
 * one-second timer calls refresh_if_changed(), which does nothing while the revision equals the
 * one last shown; otherwise catch_up() inserts and drops just the changed rows, or refills the
 * list when the plan says so. The source holds the oldest entry first and the rows run the other
 * way, so row 0 is the newest. The window only reads the source, which has to outlive it.
 */
#include "playback/ui/live_danmaku_list_window.h"

#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <exception>

#include "common/log.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "platform/ui/status_bar.h"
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
  SetStatusBar(new platform::AccessibleStatusBar(this));
  Centre();

  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refresh_if_changed(); }, timer_.GetId());
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) Close();
    else e.Skip();
  });
  // The flag makes a second close event harmless. The timer stops and the owner is told before
  // Destroy(), while the window is still whole.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    if (closing_) return;
    closing_ = true;
    timer_.Stop();
    if (on_closed_) on_closed_();
    Destroy();
  });
  // Filled before the timer starts, so the first tick compares against a revision that was really
  // shown.
  fill();
  timer_.Start(1000);
}

LiveDanmakuListWindow::~LiveDanmakuListWindow() { timer_.Stop(); }

wxString LiveDanmakuListWindow::status_text() const {
  return GetStatusBar() ? GetStatusBar()->GetStatusText() : wxString();
}

namespace {

wxVector<wxVariant> cells_of(const LiveDanmakuEntry& e) {
  wxVector<wxVariant> cells;
  cells.push_back(wxVariant(u8(e.text)));
  cells.push_back(wxVariant(u8(e.user)));
  cells.push_back(wxVariant(u8(e.time)));
  return cells;
}

}  // namespace

// Rebuilds all rows, walking the source backwards to put the newest on top. Without a source the
// list stays empty and the count is 0.
void LiveDanmakuListWindow::fill() {
  list_->DeleteAllItems();
  if (source_) {
    const auto& entries = source_->entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) list_->AppendItem(cells_of(*it));
    shown_revision_ = source_->revision();
  }
  show_count();
}

void LiveDanmakuListWindow::show_count() {
  SetStatusText(u8("共 ") + wxString::Format("%zu", source_ ? source_->size() : 0) + u8(" 条弹幕"));
}

// New danmaku go on top and the oldest leave the bottom, so a reader keeps
// the row they are on instead of being thrown back to the start each second.
void LiveDanmakuListWindow::catch_up() {
  // source_ is not tested here; refresh_if_changed() has already ruled out null.
  const auto& entries = source_->entries();
  const auto rows = static_cast<std::size_t>(list_->GetItemCount());
  const LiveListUpdate plan =
      plan_live_list_update(shown_revision_, rows, source_->revision(), entries.size());
  const int selected = list_->GetSelectedRow();
  if (plan.refill) {
    fill();
    const int count = list_->GetItemCount();
    // A refill keeps the row number, not the entry: row 8 in a list that now has 5 rows becomes
    // row 4.
    if (selected != wxNOT_FOUND && count > 0) select_row(std::min(selected, count - 1));
    return;
  }
  // Held from repainting until Thaw(), so the inserts and deletes show as one change.
  list_->Freeze();
  // Each new entry goes in at row 0, oldest first. With 10 entries and 3 new ones, indexes 7, 8
  // and 9 are inserted in turn and 9 ends on top.
  for (std::size_t i = entries.size() - plan.insert; i < entries.size(); ++i)
    list_->InsertItem(0, cells_of(entries[i]));
  // The count is read again for each deletion because the last row moves up every time.
  for (std::size_t k = 0; k < plan.drop; ++k) list_->DeleteItem(list_->GetItemCount() - 1);
  list_->Thaw();
  shown_revision_ = source_->revision();
  if (selected != wxNOT_FOUND) {
    // The same entry, moved down by what came in; the oldest row left if it
    // dropped out.
    const int count = list_->GetItemCount();
    // Row 4 with 3 new entries moves to 7; if only 6 rows remain it stops at 5, the oldest.
    const int want = std::min(selected + static_cast<int>(plan.insert), count - 1);
    if (count > 0 && list_->GetSelectedRow() != want) select_row(want);
  }
  show_count();
}

// Sets both the selection and the current item, so the keyboard goes on from the same row. The row
// has to exist.
void LiveDanmakuListWindow::select_row(int row) {
  list_->SelectRow(static_cast<unsigned>(row));
  list_->SetCurrentItem(list_->RowToItem(row));
}

// An exception is logged and kept from leaving the timer event. If it came before the revision was
// stored, the next tick tries again.
void LiveDanmakuListWindow::refresh_if_changed() {
  try {
    if (closing_ || !source_ || source_->revision() == shown_revision_) return;
    catch_up();
  } catch (const std::exception& e) {
    log_debug(std::string("live danmaku list refresh: ") + e.what());
  }
}

}  // namespace vorlent::playback
