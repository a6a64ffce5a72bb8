#include "live/ui/live_feature.h"

namespace vorlent::app {

LiveFeature::LiveFeature(Shell& shell) : shell_(shell) {
  shell_.modes.add(modes::kLiveMenu, {nullptr, nullptr, [this](const NavState& s) { _restore_live_menu_state(s); }});
  shell_.modes.add(modes::kLive, {[this] { _load_live_more(); }, nullptr,
                            [this](const NavState& s) { _restore_live_state(s); }});
  shell_.modes.add_action(actions::kLiveMenuEnter, [this](int, const ResultItem&) { _handle_live_menu_enter(); });
  shell_.modes.add_action(actions::kLiveRoom, [this](int idx, const ResultItem&) { _open_live_room(idx); });
  shell_.search_kinds["live"] = [this](const std::string& keyword) { _search_live_rooms(keyword); };
}

void LiveFeature::_handle_live_menu_enter() { not_implemented("_handle_live_menu_enter"); }
void LiveFeature::_open_live_room(int) { not_implemented("_open_live_room"); }
void LiveFeature::_load_live_more() { not_implemented("_load_live_more"); }
void LiveFeature::_search_live_rooms(const std::string&) { not_implemented("_search_live_rooms"); }
void LiveFeature::_restore_live_menu_state(const NavState&) { not_implemented("_restore_live_menu_state"); }
void LiveFeature::_restore_live_state(const NavState&) { not_implemented("_restore_live_state"); }

void LiveFeature::on_live_menu() {
  not_implemented("on_live_menu");
}

}  // namespace vorlent::app
