#pragma once
// The real main window with answers for the questions the row actions ask,
// and a way to act inside a modal dialog from its own loop.
#include <wx/menu.h>
#include <wx/timer.h>

#include <functional>
#include <optional>

#include "social/ui/social_feature.h"
#include "support/list_window.h"

namespace vorlent::testing {

struct AnsweringDialogs : RecordingDialogs {
  bool answer_yes = false;
  std::optional<int> choice_answer;
  std::vector<std::string> choice_lists;  // the choices asked, joined with "|"
  // The status text when each message box was shown.
  std::function<std::string()> read_status;
  std::vector<std::string> status_at_box;
  void message(wxWindow* w, const wxString& text, const wxString& title, app::BoxKind kind) override {
    if (read_status) status_at_box.push_back(read_status());
    RecordingDialogs::message(w, text, title, kind);
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    boxes.emplace_back(app::to_utf8(text), app::to_utf8(title));
    return answer_yes;
  }
  bool ask_ok_cancel(wxWindow*, const wxString& text, const wxString& title) override {
    boxes.emplace_back(app::to_utf8(text), app::to_utf8(title));
    return answer_yes;
  }
  std::optional<int> ask_single_choice(wxWindow*, const wxString& prompt, const wxString& title,
                                       const wxArrayString& choices, int initial) override {
    boxes.emplace_back(app::to_utf8(prompt), app::to_utf8(title));
    std::string joined = std::to_string(initial);
    for (const auto& c : choices) joined += "|" + app::to_utf8(c);
    choice_lists.push_back(joined);
    return choice_answer;
  }
};

// A key press in a shown popup menu.
void press_key_in_menu(wxMenu* menu, unsigned keyval);
// Takes the menu down (a test that failed to choose must not hang).
void close_menu(wxMenu* menu);

// Gives a top-level window the keyboard focus as a window manager would.
void focus_window(wxWindow* top);

// The text on the clipboard, empty when it holds none.
std::string clipboard_text();

// Timers of when_modal and when_menu that have not fired; a test's end
// stops them, so that none acts in a later test.
std::vector<wxTimer*>& pending_timers();
void stop_pending_timers();
void forget_timer(wxTimer* timer);

// Runs `act` from a timer once a modal dialog of type D is shown; `act`
// runs inside the dialog's own loop and should end it.
template <class D>
void when_modal(std::function<void(D*)> act) {
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [timer, act](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<D*>(w);
      if (d && d->IsModal() && d->IsShown()) {
        timer->Stop();
        forget_timer(timer);
        // The timer (and this lambda) may go while the loop is pumped.
        auto run = act;
        wxTheApp->CallAfter([timer] { delete timer; });
        focus_window(d);
        run(d);
        return;
      }
    }
  });
  pending_timers().push_back(timer);
  timer->Start(20);
}

// Runs `act` with the context menu once the social feature shows one, then
// takes the menu down if `act` left it open.
void when_menu(app::SocialFeature& social, std::function<void(wxMenu*)> act);

struct SocialWindow : ListWindow {
  std::shared_ptr<AnsweringDialogs> answers = std::make_shared<AnsweringDialogs>();
  SocialWindow() { dialogs = answers; }
  void TearDown() override {
    stop_pending_timers();
    ListWindow::TearDown();
  }
  app::SocialFeature& social() { return frame->social(); }
  // The boxes from `from` on, as "title: text".
  std::vector<std::string> boxes_since(size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < dialogs->boxes.size(); ++i)
      out.push_back(dialogs->boxes[i].second + ": " + dialogs->boxes[i].first);
    return out;
  }
  bool wait_boxes(size_t n, int ms = 5000) {
    return pump_until([&] { return dialogs->boxes.size() >= n; }, ms);
  }
  void log_in() { fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json")); }
};

}  // namespace vorlent::testing
