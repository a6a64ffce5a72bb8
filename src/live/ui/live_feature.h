#pragma once
// The live menu, its area and room lists, the live-room search, and opening
// a room in the player.
#include <wx/event.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class LiveFeature {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  explicit LiveFeature(Shell& shell);

  void on_live_menu();
  void _show_live_menu();
  void _show_live_area_list();
  void _populate_live_area_list(std::vector<ResultItem> items);
  void _handle_live_menu_enter();
  void on_live_followed();
  // (0, 0) is the recommended list.
  void _show_live_list(std::int64_t parent_area_id, std::int64_t area_id, const std::string& area_name);
  void _show_live_list_data(const service::Json& rooms, const std::string& title, bool is_followed = false);
  // The live-room search of the search row, with the keyword trimmed.
  void _search_live_rooms(const std::string& keyword);
  void _show_live_search_results(const service::Json& rooms, const std::string& keyword);
  void _load_live_more();
  void _load_live_search_more();
  void _append_live_search_results(const service::Json& rooms, int page, const std::string& keyword);
  void _restore_live_menu_state(const NavState& state);
  void _restore_live_state(const NavState& state);

  void _open_live_room(int idx);
  void _play_live_stream(std::int64_t room_id, const std::string& title = "", const std::string& uname = "");
  void _launch_live_player(const std::string& video_url, const Headers& headers, const std::string& title,
                           std::int64_t room_id);

 private:
  // Runs `fetch` with the client on a worker; `then` or `fail` follow on the
  // GUI thread unless another list began meanwhile.
  template <class Fetch, class Then, class Fail>
  void fetch_for_list(Fetch fetch, Then then, Fail fail);
  void push_unless_live();
  void show_room_rows(const std::vector<ResultItem>& rows);
  void _load_live_area_more();

  Shell& shell_;
};

}  // namespace vorlent::app
