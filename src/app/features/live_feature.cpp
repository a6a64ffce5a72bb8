/*
 * Answers the live menu command by calling not_implemented with its name.
 */
#include "app/features/live_feature.h"

namespace vorlent::app {

void LiveFeature::on_live_menu() {
  not_implemented("on_live_menu");
}

}  // namespace vorlent::app
