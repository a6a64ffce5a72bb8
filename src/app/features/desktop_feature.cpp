/*
 * Passes a request to stop the tray on to the tray manager, and does nothing when there is no
 * manager to stop.
 */
#include "app/features/desktop_feature.h"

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

void DesktopFeature::init_single_instance_message_handler() {
  not_implemented("init_single_instance_message_handler");
}

}  // namespace vorlent::app
