#pragma once
// A short clip made with ffmpeg (test picture and tone), served from loopback
// the way the service's CDN serves streams: a DASH video stream, an audio
// stream and a whole MP4, each refused (403) unless the request carries the
// site's (or the live site's) Referer and a User-Agent of its own rather than libvlc's.
#include <filesystem>
#include <memory>
#include <string>

namespace vorlent::testing {

class DemoMedia {
 public:
  // Makes the files in `folder`; ok() is false when ffmpeg failed.
  explicit DemoMedia(const std::filesystem::path& folder, double seconds = 10);
  ~DemoMedia();
  DemoMedia(const DemoMedia&) = delete;
  DemoMedia& operator=(const DemoMedia&) = delete;

  bool ok() const;
  double seconds() const;
  std::string video_url() const;  // video only, fragmented MP4
  std::string audio_url() const;  // audio only, fragmented MP4
  std::string mp4_url() const;    // picture and sound in one file
  // The files themselves, for a server of another kind (TLS) to send.
  const std::string& video_bytes() const;
  const std::string& audio_bytes() const;
  const std::string& mp4_bytes() const;
  // The CDN's rule: the site's or live site's Referer and a User-Agent that
  // is not libvlc's.
  static bool allowed(const std::string& referer, const std::string& agent);
  int served() const;   // answers with content
  int refused() const;  // 403s

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlent::testing
