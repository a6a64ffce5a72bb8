/*
 * Receives the list commands and the search box's key and context menu events. Each command
 * handler passes its own name to not_implemented and touches neither the shell nor a list. The two
 * event handlers only call Skip, which leaves the event to further processing.
 */
#include "lists/lists_feature.h"

namespace vorlent::app {

void ListsFeature::_load_home_first() {
  not_implemented("_load_home_first");
}

void ListsFeature::on_search() {
  not_implemented("on_search");
}

void ListsFeature::on_search_ctrl_key_down(wxKeyEvent& evt) {
  // Without Skip, wxWidgets takes the key as handled and the control never sees it, so ordinary
  // typing would stop.
  evt.Skip();
}

void ListsFeature::on_search_ctrl_context_menu(wxContextMenuEvent& evt) {
  // Skip lets the event go on, so the control's own context menu can still open.
  evt.Skip();
}

void ListsFeature::on_view_history() {
  not_implemented("on_view_history");
}

void ListsFeature::on_clear_history_menu() {
  not_implemented("on_clear_history_menu");
}

void ListsFeature::on_view_coin_list() {
  not_implemented("on_view_coin_list");
}

void ListsFeature::on_view_like_list() {
  not_implemented("on_view_like_list");
}

void ListsFeature::on_view_toview() {
  not_implemented("on_view_toview");
}

void ListsFeature::on_clear_toview_menu() {
  not_implemented("on_clear_toview_menu");
}

void ListsFeature::on_view_favorites() {
  not_implemented("on_view_favorites");
}

void ListsFeature::on_view_bangumi() {
  not_implemented("on_view_bangumi");
}

void ListsFeature::on_view_dynamics() {
  not_implemented("on_view_dynamics");
}

void ListsFeature::on_view_articles() {
  not_implemented("on_view_articles");
}

void ListsFeature::on_show_categories() {
  not_implemented("on_show_categories");
}

void ListsFeature::on_ranking_menu() {
  not_implemented("on_ranking_menu");
}

void ListsFeature::on_show_followings() {
  not_implemented("on_show_followings");
}

void ListsFeature::on_show_followers() {
  not_implemented("on_show_followers");
}

}  // namespace vorlent::app
