#include "app/features/navigation_feature.h"

namespace vorlent::app {

void NavigationFeature::on_item_activated(int idx) {
  (void)idx;
  not_implemented("on_item_activated");
}

void NavigationFeature::on_item_focused(int idx) {
  (void)idx;
}

void NavigationFeature::on_key_down(wxKeyEvent& evt) {
  evt.Skip();
}

void NavigationFeature::on_char_hook(wxKeyEvent& evt) {
  evt.Skip();
}

void NavigationFeature::on_go_back() {
  not_implemented("on_go_back");
}

}  // namespace vorlent::app
