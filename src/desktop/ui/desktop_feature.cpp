#include "desktop/ui/desktop_feature.h"

#include <wx/frame.h>

#include "common/log.h"

namespace vorlent::app {

void DesktopFeature::init_tray() {
  not_implemented("init_tray");
}

void DesktopFeature::stop_tray() {
  if (tray_manager_) tray_manager_->stop_tray();
}

void DesktopFeature::init_main_window_global_hotkeys() {
  not_implemented("init_main_window_global_hotkeys");
}

void DesktopFeature::cleanup_global_hotkeys() {}

}  // namespace vorlent::app
