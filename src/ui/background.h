#pragma once
// Background work that continues on a window only while the window lives.
//
//   ui::run_in_background(this,
//       [client] { return client->get_user_info(); },        // worker thread
//       [this](service::Json info) { show(info); },          // GUI thread, window alive
//       [this](const ui::WorkError& e) { show_error(e.message); });
//
// The continuation and the error continuation run on the GUI thread, and only
// while `window` has not been destroyed and the gate (when one is given) has
// not begun closing; otherwise they are dropped without being called, so they
// may use `this` freely. An exception of the work never escapes the worker: a
// service error or any other exception reaches the error continuation with
// its text. Continuations must not own wx objects (a dropped one is destroyed
// on the worker thread).
//
// For callbacks that fire many times from other threads (progress of a
// download, chunks of an upload), take a WindowPost on the GUI thread and call
// it from any thread:
//
//   auto post = ui::window_post(this);
//   worker_callback = [post](double p) { post([this, p] { gauge->SetValue(p); }); };
//
// Work that reaches into an owner which may go first (a feature of the main
// window, a window's parent) carries a LivenessToken of that owner and runs
// only while it says the owner lives, on the GUI thread:
//
//   ui::LivenessToken alive(shell.frame, shell.gate);
//   hooks.closed = alive.guard(hooks.closed);                    // late GUI calls
//   player_thread_callback = [alive, this] { alive.post([this] { step(); }); };
#include <wx/app.h>
#include <wx/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "service/bili_api_error.h"
#include "ui/ui_gate.h"

namespace vorlent::ui {

struct WorkError {
  std::string message;
  bool service_error = false;  // a BiliApiError; any other failure otherwise
};

namespace detail {

// Whether a window still lives. Written by the window's destroy handler and
// read by queued calls, both on the GUI thread; only the shared count is
// touched elsewhere.
struct WindowLife {
  bool alive = true;
};

// GUI thread only: the life record of `window`, made (and bound to its
// destruction) on first use.
std::shared_ptr<WindowLife> life_of(wxWindow* window);

}  // namespace detail

// Whether an owner still lives: a window until it is destroyed, a gate until
// it closes, or both. Copy it freely. Only the GUI thread asks it, since a
// window lives and dies there; any thread may post through it.
class LivenessToken {
 public:
  // Owned by nothing: never alive.
  LivenessToken() = default;
  // GUI thread. Without a window the gate alone decides; with neither, the
  // token is always alive.
  explicit LivenessToken(wxWindow* window, std::shared_ptr<UiGate> gate = nullptr);

  // GUI thread only.
  bool alive() const { return life_ && life_->alive && !(gate_ && gate_->closing()); }

  // Any thread: queues `func` for the GUI thread, where it runs only while
  // the owner lives. False when it was dropped at once (the gate closed, no
  // owner, or no application).
  bool post(std::function<void()> func) const;

  // `hook`, run only while the owner lives; an empty hook stays empty. The
  // result is called on the GUI thread.
  template <class... A>
  std::function<void(A...)> guard(std::function<void(A...)> hook) const {
    if (!hook) return {};
    return [alive = *this, hook = std::move(hook)](A... a) {
      if (alive.alive()) hook(a...);
    };
  }

 private:
  friend class WindowPost;
  LivenessToken(std::shared_ptr<detail::WindowLife> life, std::shared_ptr<UiGate> gate)
      : life_(std::move(life)), gate_(std::move(gate)) {}
  std::shared_ptr<detail::WindowLife> life_;
  std::shared_ptr<UiGate> gate_;
};

// A handle that queues calls for the GUI thread; each runs only while the
// window lives and the gate is open. Copy it freely; call it from any thread.
class WindowPost {
 public:
  WindowPost() = default;
  WindowPost(std::shared_ptr<detail::WindowLife> life, std::shared_ptr<UiGate> gate)
      : token_(std::move(life), std::move(gate)) {}

  // False when the call was dropped at once (closing, or no application).
  bool operator()(std::function<void()> func) const { return token_.post(std::move(func)); }

  // GUI thread only: whether calls would run now.
  bool window_alive() const { return token_.alive(); }

 private:
  LivenessToken token_;
};

// GUI thread only.
WindowPost window_post(wxWindow* window, std::shared_ptr<UiGate> gate = nullptr);

// Runs `func` and turns what it throws into a WorkError.
template <class Func>
auto capture_errors(Func& func, WorkError& error) -> std::optional<
    std::conditional_t<std::is_void_v<std::invoke_result_t<Func&>>, bool, std::invoke_result_t<Func&>>> {
  using R = std::invoke_result_t<Func&>;
  try {
    if constexpr (std::is_void_v<R>) {
      func();
      return true;
    } else {
      return func();
    }
  } catch (const service::BiliApiError& e) {
    error = {e.what(), true};
  } catch (const std::exception& e) {
    error = {e.what(), false};
  } catch (...) {
    error = {"未知错误", false};
  }
  return std::nullopt;
}

// Starts `work` on a worker thread; see the top of this file.
template <class Work, class Then, class OnError>
void run_in_background(wxWindow* window, Work work, Then then, OnError on_error,
                       std::shared_ptr<UiGate> gate = nullptr) {
  WindowPost post = window_post(window, std::move(gate));
  std::thread([post, work = std::move(work), then = std::move(then),
               on_error = std::move(on_error)]() mutable {
    using R = std::invoke_result_t<Work&>;
    WorkError error;
    auto result = capture_errors(work, error);
    if (!result) {
      post([on_error = std::move(on_error), error = std::move(error)]() mutable { on_error(error); });
      return;
    }
    if constexpr (std::is_void_v<R>) {
      post([then = std::move(then)]() mutable { then(); });
    } else {
      post([then = std::move(then), value = std::move(*result)]() mutable { then(std::move(value)); });
    }
  }).detach();
}

// The same without an error continuation: failures are written as a
// diagnostic line naming `what`.
void log_work_failure(const std::string& what, const WorkError& error);

template <class Work, class Then>
void run_logged_in_background(wxWindow* window, std::string what, Work work, Then then,
                              std::shared_ptr<UiGate> gate = nullptr) {
  run_in_background(
      window, std::move(work), std::move(then),
      [what = std::move(what)](const WorkError& e) { log_work_failure(what, e); }, std::move(gate));
}

}  // namespace vorlent::ui
