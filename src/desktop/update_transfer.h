#pragma once
// One libcurl handle of the updater's own, apart from the service client:
// no cookies, verified TLS, https only (redirects too), the override's
// loopback pins and CA file, and the updater's User-Agent.
#include <curl/curl.h>

#include <string>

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
  // curl_easy_perform; the text of a failure lands in *error.
  CURLcode perform(std::string* error);
  long status() const;

 private:
  CURL* easy_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {0};
};

bool is_https_url(std::string_view url);

}  // namespace vorlent::desktop
