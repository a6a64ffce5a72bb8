#pragma once
// One libcurl handle of the updater's own, apart from the service client:
// no cookies, verified TLS, https only (redirects too), the override's
// loopback pins and CA file, and the updater's User-Agent.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "service/content_decoder.h"
#include "service/network_config.h"

namespace vorlent::desktop {

inline constexpr const char* kUpdaterUserAgent = "vorlent-updater/1.0";

class UpdateTransfer {
 public:
  UpdateTransfer(const std::string& url, const service::NetworkConfig& network);
  ~UpdateTransfer();
  UpdateTransfer(const UpdateTransfer&) = delete;
  UpdateTransfer& operator=(const UpdateTransfer&) = delete;

  CURL* handle() const { return easy_; }
  // The reply body, decoded by its Content-Encoding (gzip, deflate and
  // Brotli are offered) and held to `max_bytes`, goes to `sink`; perform()
  // then fails when a compressed stream stops before its end. Takes the
  // header and write callbacks.
  void decode_body(service::ContentDecoder::Sink sink, std::size_t max_bytes);
  // curl_easy_perform; the text of a failure lands in *error.
  CURLcode perform(std::string* error);
  long status() const;

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);

  CURL* easy_ = nullptr;
  service::ContentDecoder::Sink sink_;
  std::size_t max_bytes_ = 0;
  service::Headers encodings_;  // the Content-Encoding headers of the latest reply
  std::unique_ptr<service::BodyDecoder> body_;
  curl_slist* connect_to_ = nullptr;
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {0};
};

bool is_https_url(std::string_view url);

}  // namespace vorlent::desktop
