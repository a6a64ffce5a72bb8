#pragma once
// The download entries the main list's context menu reaches.

namespace vorlent::app {

class DownloadPort {
 public:
  virtual ~DownloadPort() = default;
  // "下载" on row `idx` of the main list.
  virtual void on_download_video(int idx) = 0;
  // "批量下载": the whole shown list.
  virtual void on_batch_download() = 0;
};

}  // namespace vorlent::app
