/*
 * Builds the common progress window and governs how it ends. A derived window adds its rows to
 * sizer_, then calls finish(), which creates the cancel button, fits the frame and shows it;
 * status and button calls need those parts to exist. Workers share should_cancel and post through
 * link_, while both a confirmed cancel and a completed job end in the one-shot close_timer_, whose
 * handler destroys the frame. asking_ holds that handler back during the cancel question, and
 * clear_cache_on_close_ tells the two endings apart.
 */
#include "download/ui/progress_frame.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "download/play_url_cache.h"
#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::download {

using ui::u8;

ProgressFrame::ProgressFrame(wxWindow* parent, const std::string& title, wxSize size,
                             wxSize min_size, std::shared_ptr<ui::Dialogs> dialogs,
                             std::shared_ptr<ui::UiGate> gate)
    : wxFrame(parent, wxID_ANY, u8(title), wxDefaultPosition, size),
      should_cancel(std::make_shared<std::atomic<bool>>(false)),
      main_window_(parent),
      dialogs_(dialogs ? std::move(dialogs) : ui::make_system_dialogs()),
      close_timer_(this) {
  if (min_size != wxDefaultSize) SetMinSize(min_size);
  // Two separate posts: link_ is tied to this frame, while main_post_ is tied to the parent, so a
  // completion box can still appear after this frame is gone.
  link_ = std::make_shared<ProgressLink>(ui::window_post(this, gate), should_cancel);
  if (parent) main_post_ = ui::window_post(parent, gate);
  panel_ = new wxPanel(this);
  sizer_ = new wxBoxSizer(wxVERTICAL);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // Never while the cancel question is open on this window.
    if (asking_) {
      // The question runs a nested event loop in which this timer can fire. Destroying the frame
      // then would pull it from under on_cancel_button, so the close is retried every 200 ms until
      // the answer is in.
      close_timer_.StartOnce(200);
      return;
    }
    if (clear_cache_on_close_) play_url_cache().clear();
    Destroy();
  });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      // Once the download has ended there is nothing to cancel: Esc is a
      // close request, which closes the window without a question.
      if (download_complete) Close();
      else cancel_pressed();
      return;
    }
    // Other keys must be skipped on, or the focused control would not receive them.
    e.Skip();
  });
}

ProgressFrame::~ProgressFrame() { close_timer_.Stop(); }

std::string ProgressFrame::status_text() const { return ui::to_utf8(status_->GetLabel()); }

void ProgressFrame::add_heading(const std::string& text) {
  auto* heading = new wxStaticText(panel_, wxID_ANY, u8(text));
  wxFont f = heading->GetFont();
  f.SetPointSize(f.GetPointSize() + 1);
  f.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(f);
  sizer_->Add(heading, 0, wxALL, 10);
}

wxStaticText* ProgressFrame::add_label(const std::string& text) {
  auto* label = new wxStaticText(panel_, wxID_ANY, u8(text));
  sizer_->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  return label;
}

void ProgressFrame::add_status(const std::string& initial) {
  status_ = new wxStaticText(panel_, wxID_ANY, u8(initial));
  sizer_->Add(status_, 0, wxALL | wxEXPAND, 10);
}

// percent must not be null, since it is written unchecked; label_out may be. A label_width of 0
// hides the label and leaves it out of the row, but it is still created, so label_out is valid
// either way. A range of 100 starts the text as "0%", another range as "0/0".
wxGauge* ProgressFrame::add_gauge_row(const std::string& label, int label_width, int percent_width,
                                      wxStaticText** percent, const std::string& accessible,
                                      wxStaticText** label_out, int range) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* l = new wxStaticText(panel_, wxID_ANY, u8(label), wxDefaultPosition, wxSize(label_width, -1));
  auto* gauge = new wxGauge(panel_, wxID_ANY, range);
  platform::set_accessible_name(gauge, u8(accessible));
  *percent = new wxStaticText(panel_, wxID_ANY, u8(range == 100 ? "0%" : "0/0"), wxDefaultPosition,
                              wxSize(percent_width, -1), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  if (label_width > 0) row->Add(l, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  else l->Hide();
  row->Add(gauge, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(*percent, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  sizer_->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  if (label_out) *label_out = l;
  return gauge;
}

void ProgressFrame::finish(const std::string& cancel_label) {
  // The button is read by its label (without the mnemonic marker).
  cancel_btn_ = new wxButton(panel_, wxID_CANCEL, u8(cancel_label));
  cancel_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel_pressed(); });
  sizer_->AddStretchSpacer();
  sizer_->Add(cancel_btn_, 0, wxALIGN_CENTER | wxALL, 10);
  // The panel owns the sizer from here on, and its minimum size below counts the rows added so
  // far, so rows belong before finish().
  panel_->SetSizer(sizer_);
  // The set size may be too small for the rows in the user's font: the
  // window grows so that the button is inside it and shown.
  wxSize need = sizer_->GetMinSize();
  wxSize have = GetClientSize();
  // Each axis grows by itself and neither shrinks: a need of 420x180 in a client area of 400x200
  // gives 420x200.
  if (need.x > have.x || need.y > have.y)
    SetClientSize(wxSize(std::max(need.x, have.x), std::max(need.y, have.y)));
  Centre();
  Show();
  cancel_btn_->SetFocus();
}

void ProgressFrame::show_status(const ui::StatusText& said, const std::string& detail) {
  const std::string text = said.with(detail);
  status_->SetLabel(u8(text));
  announcer_.announce(text, said.heard);
}


void ProgressFrame::on_cancel_button(const std::string& question) {
  // A second press while the question is open is dropped, so questions don't stack.
  if (asking_) return;
  asking_ = true;
  bool yes = dialogs_->ask_yes_no(this, u8(question), u8("确认"));
  asking_ = false;
  if (!yes) return;
  should_cancel->store(true);
  show_status(kCancelling);
  cancel_btn_->Disable();
  // A completion close may already be running from close_after(). It is replaced by the 100 ms
  // one, and the cache is then left as it is.
  close_timer_.Stop();
  clear_cache_on_close_ = false;
  close_timer_.StartOnce(100);
}

void ProgressFrame::box_later(const std::string& text, const std::string& title) {
  auto dialogs = dialogs_;
  wxWindow* parent = main_window_;
  // The closure captures copies and not this, because the frame may be destroyed before the box is
  // shown.
  auto show = [dialogs, parent, text, title] {
    try {
      dialogs->message(parent, u8(text), u8(title), ui::BoxKind::Information);
    } catch (...) {
      // A failed box never keeps the window from closing.
    }
  };
  if (main_window_) main_post_(show);
  else CallAfter(show);
}

void ProgressFrame::close_after(int ms) {
  // Read by the timer handler when it fires; a cancel confirmed before then resets it.
  clear_cache_on_close_ = true;
  close_timer_.StartOnce(ms);
}

void ProgressFrame::relabel_cancel_as_close(const std::string& label) {
  cancel_btn_->SetLabel(u8(label));
  // A confirmed cancel leaves the button disabled, so it is enabled again along with the new
  // label. The layout is redone because the label's width may differ.
  cancel_btn_->Enable();
  cancel_btn_->Show();
  panel_->Layout();
}

}  // namespace vorlent::download
