#pragma once
// The list sources of the main list: home feed, search, history, to-view,
// favourites and the other content lists.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class ListsFeature {
 public:
  explicit ListsFeature(Shell& shell) : shell_(shell) {}
  void _load_home_first();
  void on_search();
  void on_search_ctrl_key_down(wxKeyEvent& evt);
  void on_search_ctrl_context_menu(wxContextMenuEvent& evt);
  void on_view_history();
  void on_clear_history_menu();
  void on_view_coin_list();
  void on_view_like_list();
  void on_view_toview();
  void on_clear_toview_menu();
  void on_view_favorites();
  void on_view_bangumi();
  void on_view_dynamics();
  void on_view_articles();
  void on_show_categories();
  void on_ranking_menu();
  void on_show_followings();
  void on_show_followers();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
