#pragma once
// The watch history, the to-view list and a video's related videos, and the
// actions that change the to-view list and the history.
#include "app/shell/list_source.h"

namespace vorlent::lists {

class HistoryToview {
 public:
  explicit HistoryToview(Shell& shell) : shell_(shell) {}
  // F5 and Backspace of "history" and "toview"; load-more does nothing.
  void register_modes(app::ModeRegistry& modes);

  void on_view_history();
  void _show_history_list_page(int page);
  // Neither list grows by load-more.
  void _load_history_more() {}
  void on_view_toview();
  void _show_toview_list_page(int page);
  void _load_toview_more() {}
  void on_add_toview(int idx);
  void on_remove_toview(int idx);
  void on_clear_toview_menu();
  void on_clear_history_menu();
  void on_view_related(int idx);

 private:
  // The menu loads (and the restores): push by `push`, clear, fetch, show.
  void _show_history_list(PushRule push);
  void _show_toview_list(PushRule push);
  Shell& shell_;
};

}  // namespace vorlent::lists
