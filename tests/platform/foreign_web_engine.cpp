// A module with the web engine's entry but the stamp of another build: the
// program must refuse it.
#include "platform/ui/web_pane.h"

namespace {

bool never() { return false; }
vorlent::platform::WebPane* none(wxWindow*, vorlent::platform::WebPaneEvents) { return nullptr; }
const vorlent::platform::WebEngine kForeign{"1.0-another-build", &never, &none};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vorlent::platform::WebEngine*
vorlent_web_engine() {
  return &kForeign;
}
