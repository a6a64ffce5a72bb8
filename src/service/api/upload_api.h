#pragma once
// Uploading: covers, the chunked video upload, type and tag guesses, the
// submission and the own uploads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/api/api_family.h"

namespace vorlent::service {

class UploadApi : protected ApiFamily {
 public:
  explicit UploadApi(ClientCore& core) : ApiFamily(core) {}

  using UploadProgress =
      std::function<void(std::int64_t uploaded, std::int64_t total, double speed)>;

  // image_data: a data URL ("data:image..."), the path of an image file, or
  // the image's bytes.
  std::string upload_cover(const std::string& image_data, bool check_size = true,
                           int target_width = 1920, int target_height = 1080);
  // The cover read from a file: a text never stands for the image itself.
  // A file that is missing, unreadable, empty or too large fails with
  // "读取封面失败: " and the reason before anything is sent.
  std::string upload_cover_file(const std::string& path, bool check_size = true,
                                int target_width = 1920, int target_height = 1080);
  Json preupload(const std::string& filename, std::int64_t filesize,
                 const std::string& profile = "ugcfx/bup");
  std::string init_upload(const std::string& endpoint, const std::string& upos_uri,
                          const std::string& auth, std::int64_t filesize,
                          std::int64_t chunk_size, std::int64_t biz_id = 0);
  // chunks and start place the chunk in the file (the upload host checks them).
  std::string upload_chunk(const std::string& endpoint, const std::string& upos_uri,
                           const std::string& auth, const std::string& upload_id,
                           std::string chunk_data, int part_number,
                           std::int64_t total_size, int max_retries = 10,
                           double retry_delay = 3, std::int64_t chunks = 1,
                           std::int64_t start = 0);
  // name and biz_id are the file's and the pre-upload's (empty when not given).
  Json complete_upload(const std::string& endpoint, const std::string& upos_uri,
                       const std::string& auth, const std::string& upload_id, const Json& parts,
                       const std::string& name = "",
                       std::optional<std::int64_t> biz_id = std::nullopt);
  Json upload_video_file(const std::string& filepath, const UploadProgress& on_progress = nullptr,
                         int max_workers = 3);
  Json predict_types(const std::string& filename, const std::string& title = "",
                     const std::string& upload_id = "");
  Json predict_tags(const std::string& upload_id, std::int64_t subtype_id = 0,
                    const std::string& title = "", const std::string& description = "");
  // options: dynamic, open_elec, source, dolby, lossless_music, subtitle.
  Json submit_video(const Json& videos, const std::string& cover, const std::string& title,
                    int copyright, std::int64_t tid, const std::string& tag,
                    const std::string& desc, const Json& options = Json::object());
  Json get_my_videos(int pn = 1, int ps = 20);
  static std::string get_state_text(int state);
  // "https:" + endpoint + "/" + the path of upos_uri.
  static std::string _upload_url(const std::string& endpoint, const std::string& upos_uri);
  // The name the upload host gave the file: the last part of upos_uri
  // without its extension; the submission names each video by it.
  static std::string _upload_name(const std::string& upos_uri);
  std::string _upload_cover_bytes(std::string bytes, bool check_size, int target_width,
                                  int target_height, const std::string& csrf);
  // Turns cover bytes into the prepared JPEG (scaled, flattened onto white);
  // supplied by the upload feature, which owns the image codec. Throws on an
  // image it cannot read.
  std::function<std::string(const std::string& bytes, int target_width, int target_height)>
      cover_preparer;
};

}  // namespace vorlent::service
