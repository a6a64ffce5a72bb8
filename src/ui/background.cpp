/*
 * Ties queued GUI calls to the life of a window. A live window has one shared record, which its
 * destroy handler marks dead; tokens and posts hold that record and test it, together with the
 * gate, just before a queued call runs.
 */
#include "ui/background.h"

#include <map>

#include "common/log.h"
#include "platform/ui/posted_calls.h"

namespace vorlent::ui {

namespace detail {

std::shared_ptr<WindowLife> life_of(wxWindow* window) {
  // GUI thread only, like the windows themselves.
  static std::map<wxWindow*, std::weak_ptr<WindowLife>> lives;
  if (!window || window->IsBeingDeleted()) {
    auto dead = std::make_shared<WindowLife>();
    dead->alive = false;
    return dead;
  }
  auto it = lives.find(window);
  if (it != lives.end())
    if (auto life = it->second.lock()) return life;
  auto life = std::make_shared<WindowLife>();
  lives[window] = life;
  // The handler owns one reference; it goes with the window's event table.
  window->Bind(wxEVT_DESTROY, [window, life](wxWindowDestroyEvent& evt) {
    evt.Skip();
    // Destroy events of child windows pass through their parents.
    if (evt.GetEventObject() != window) return;
    life->alive = false;
    // A later window may get the same address and must not find this entry.
    lives.erase(window);
  });
  return life;
}

}  // namespace detail

// Without a window the record is one that nothing marks dead, whereas life_of(nullptr) returns a
// dead one.
LivenessToken::LivenessToken(wxWindow* window, std::shared_ptr<UiGate> gate)
    : life_(window ? detail::life_of(window) : std::make_shared<detail::WindowLife>()),
      gate_(std::move(gate)) {}

bool LivenessToken::post(std::function<void()> func) const {
  // The window's state is not read here, as this may be another thread; true means queued, not
  // run.
  if (!func || !life_ || (gate_ && gate_->closing()) || !wxTheApp) return false;
  try {
    wxTheApp->CallAfter([life = life_, gate = gate_, func = std::move(func)] {
      if (!life->alive || (gate && gate->closing())) return;
      try {
        func();
      } catch (const std::exception& e) {
        log_error(std::string("queued GUI call failed: ") + e.what());
      }
    });
  } catch (...) {
    return false;
  }
  platform::run_posted_calls_soon();
  return true;
}

WindowPost window_post(wxWindow* window, std::shared_ptr<UiGate> gate) {
  return WindowPost(detail::life_of(window), std::move(gate));
}

void log_work_failure(const std::string& what, const WorkError& error) {
  log_warning(what + " failed: " + error.message);
}

}  // namespace vorlent::ui
