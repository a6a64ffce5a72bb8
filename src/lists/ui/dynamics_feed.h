#pragma once
// The feed of the followed users' dynamics, paged by the service's cursor.
#include "app/shell/list_source.h"

namespace vorlent::lists {

class DynamicsFeed {
 public:
  explicit DynamicsFeed(Shell& shell) : shell_(shell) {}
  void register_modes(app::ModeRegistry& modes);

  void on_view_dynamics() { _show_dynamics_list(""); }
  void _show_dynamics_list(const std::string& offset);
  void _load_dynamics_more2();
  void _show_opus_detail(int idx);

 private:
  Shell& shell_;
};

}  // namespace vorlent::lists
