#pragma once
// The bangumi the account follows, one page of 20; Enter asks a season's
// episodes and plays the chosen one.
#include <functional>
#include <optional>

#include "app/shell/list_source.h"

namespace vorlent::lists {

class Bangumi {
 public:
  explicit Bangumi(Shell& shell);

  void on_view_bangumi();
  void _show_bangumi_list(int bangumi_type = 1, int page = 1);
  void _open_bangumi_detail(int idx);
  // Asks the episode's play address on a worker and hands one stream to the
  // player: cid, ep_id, qn 80, fnval 16.
  void _play_bangumi(std::int64_t season_id, std::int64_t ep_id, std::int64_t cid, const std::string& title,
                     const std::string& bvid = "", std::int64_t aid = 0);

  // The episode choice: the season's title, its episodes and the season;
  // the chosen episode, nullopt when cancelled.
  std::function<std::optional<service::Json>(const std::string& title, const service::Json& episodes,
                                             const service::Json& season)>
      choose_episode;

 private:
  Shell& shell_;
};

}  // namespace vorlent::lists
