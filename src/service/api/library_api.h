#pragma once
// The own library: likes and coins, history and progress, the to-view list,
// favourite folders.
#include <cstdint>
#include <optional>
#include <string>

#include "service/api/api_family.h"

namespace vorlent::service {

class UsersApi;
class VideoApi;

class LibraryApi : protected ApiFamily {
 public:
  LibraryApi(ClientCore& core, UsersApi& users, VideoApi& video)
      : ApiFamily(core), users_(users), video_(video) {}

  // Ids: an empty bvid, or an id of 0, counts as not given.
  // The triple-like record: like, coin, fav (booleans) and multiply (coins).
  using TripleLikeResult = Json;
  bool like_video(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt, bool like = true);
  bool coin_video(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt, int multiply = 1,
                  bool like = false);
  TripleLikeResult triple_like(const std::optional<std::string>& bvid = std::nullopt,
                               std::optional<std::int64_t> aid = std::nullopt);
  Json get_history(std::int64_t max_id = 0, const std::string& business = "",
                   std::int64_t view_at = 0, const std::string& type_filter = "all", int ps = 20);
  // The saved position in seconds; 0 when there is none or anything fails.
  std::int64_t get_video_progress_from_history(
      std::optional<std::int64_t> aid = std::nullopt,
      const std::optional<std::string>& bvid = std::nullopt,
      std::optional<std::int64_t> cid = std::nullopt) noexcept;
  Json report_video_progress(std::int64_t aid, std::int64_t cid, double progress = 0);
  Json report_play_history(std::int64_t cid, std::int64_t aid);
  Json get_toview_list();
  Json add_toview(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt);
  Json del_toview(const std::optional<std::string>& bvid = std::nullopt,
                  std::optional<std::int64_t> aid = std::nullopt);
  Json clear_toview();
  Json clear_history();
  Json get_coin_list(std::optional<std::int64_t> vmid = std::nullopt, int pn = 1, int ps = 50);
  Json get_like_list(std::optional<std::int64_t> vmid = std::nullopt, int pn = 1, int ps = 50);
  Json get_user_favorites(std::optional<std::int64_t> vid = std::nullopt);
  // add_media_ids / del_media_ids: null (not given), a list of ids, or one value
  // (a number, or a text of comma-separated ids).
  Json add_to_favorite(const std::optional<std::string>& bvid = std::nullopt,
                       std::optional<std::int64_t> aid = std::nullopt,
                       std::optional<std::int64_t> fid = std::nullopt,
                       const Json& add_media_ids = nullptr);
  Json remove_from_favorite(const std::optional<std::string>& bvid = std::nullopt,
                            std::optional<std::int64_t> aid = std::nullopt,
                            std::optional<std::int64_t> fid = std::nullopt,
                            const Json& del_media_ids = nullptr);
  Json create_favorite_folder(const std::string& title, const std::string& description = "");
  Json get_favorite_videos(std::int64_t fid, int pn = 1, int ps = 20,
                           const std::string& keyword = "");
  Json delete_favorite_folder(std::int64_t media_id);
  Json rename_favorite_folder(std::int64_t media_id, const std::string& new_title,
                              const std::optional<std::string>& description = std::nullopt);

 private:
  UsersApi& users_;  // the own mid
  VideoApi& video_;  // a bvid's aid
};

}  // namespace vorlent::service
