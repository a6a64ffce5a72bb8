/*
 * Passes a call to wx's event loop with CallAfter and logs a standard exception the call throws
 * instead of letting it reach the loop.
 */
#include "ui/ui_gate.h"

#include <wx/app.h>

#include "common/log.h"

namespace vorlent::ui {

bool UiGate::post(std::function<void()> func) {
  if (closing() || !func || !wxTheApp) return false;
  try {
    // The captured pointer keeps the gate alive until the queued call has looked at it.
    auto self = shared_from_this();
    wxTheApp->CallAfter([self, func = std::move(func)]() {
      if (self->closing()) return;
      try {
        func();
      } catch (const std::exception& e) {
        log_error(std::string("queued GUI call failed: ") + e.what());
      }
    });
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace vorlent::ui
