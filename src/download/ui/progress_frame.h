#pragma once
// What the three download progress windows share: a frame (the main window
// stays usable) with a status line, gauges, one cancel button, the cancel
// question, the self-close and the spoken steps. Workers reach a window
// only through its ProgressLink.
#include <wx/frame.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <string>

#include "download/ui/progress_link.h"
#include "ui/announcer.h"
#include "ui/dialogs.h"
#include "ui/ui_gate.h"

class wxButton;
class wxGauge;
class wxPanel;
class wxBoxSizer;
class wxStaticText;

namespace vorlent::download {

class ProgressFrame : public wxFrame {
 public:
  ~ProgressFrame() override;

  // Shared with the workers; stays readable after the window is gone.
  const std::shared_ptr<std::atomic<bool>> should_cancel;
  bool download_complete = false;

  std::shared_ptr<ProgressLink> link() const { return link_; }
  wxButton* cancel_button() const { return cancel_btn_; }
  wxStaticText* status_label() const { return status_; }
  std::string status_text() const;
  // The clock of the rate at which progress is said.
  void set_clock(ui::Clock clock) { announcer_.set_clock(std::move(clock)); }

 protected:
  ProgressFrame(wxWindow* parent, const std::string& title, wxSize size, wxSize min_size,
                std::shared_ptr<ui::Dialogs> dialogs, std::shared_ptr<ui::UiGate> gate);

  void add_heading(const std::string& text);
  wxStaticText* add_label(const std::string& text);
  void add_status(const std::string& initial);
  // A row: label of `label_width`, a stretching gauge, a percent text.
  wxGauge* add_gauge_row(const std::string& label, int label_width, int percent_width,
                         wxStaticText** percent, const std::string& accessible,
                         wxStaticText** label_out = nullptr, int range = 100);
  void finish(const std::string& cancel_label);

  // GUI thread: the status line shows `said` (with `detail` in it), heard
  // as its kind allows.
  void show_status(const ui::StatusText& said, const std::string& detail = {});
  void announce(const std::string& text, ui::Heard heard) { announcer_.announce(text, heard); }
  // The status line while a cancel is under way.
  static constexpr ui::StatusText kCancelling{"正在取消...", ui::Heard::Progress};
  // A step the worker reports: the job is under way.
  static constexpr ui::StatusText kStep{"{}", ui::Heard::Progress};
  // A part of the job that failed while the rest goes on.
  static constexpr ui::StatusText kPartFailed{"{}", ui::Heard::Result};
  // The cancel button: the question, then flag, "正在取消...", destroy in 100 ms.
  void on_cancel_button(const std::string& question);
  virtual void cancel_pressed() = 0;
  // Completion: a box parented on the main window in a later turn, and the
  // window gone after `ms` with the play-URL cache emptied.
  void box_later(const std::string& text, const std::string& title);
  void close_after(int ms);
  void relabel_cancel_as_close(const std::string& label);

  wxWindow* main_window_;
  std::shared_ptr<ui::Dialogs> dialogs_;
  wxPanel* panel_ = nullptr;
  wxBoxSizer* sizer_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxButton* cancel_btn_ = nullptr;
  bool asking_ = false;

 private:
  std::shared_ptr<ProgressLink> link_;
  ui::WindowPost main_post_;
  wxTimer close_timer_;
  bool clear_cache_on_close_ = false;
  ui::Announcer announcer_{this};
};

}  // namespace vorlent::download
