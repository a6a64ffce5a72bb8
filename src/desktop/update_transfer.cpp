#include "desktop/update_transfer.h"

#include <stdexcept>

namespace vorlent::desktop {

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

UpdateTransfer::UpdateTransfer(const std::string& url, const service::NetworkConfig& network) {
  easy_ = curl_easy_init();
  if (!easy_) throw std::runtime_error("cannot start an HTTP transfer");
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!network.ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, network.ca_file.c_str());
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUpdaterUserAgent);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  // Loopback pins of a test or demo run; plain-http pins are not honoured
  // here: the updater speaks https only.
  for (const auto& [name, target] : network.pins) {
    if (network.plain_http.count(name)) continue;
    connect_to_ = curl_slist_append(connect_to_, (name + ":443:" + target).c_str());
  }
  if (connect_to_) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connect_to_);
}

UpdateTransfer::~UpdateTransfer() {
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(connect_to_);
  curl_slist_free_all(headers_);
}

CURLcode UpdateTransfer::perform(std::string* error) {
  errbuf_[0] = 0;
  CURLcode rc = curl_easy_perform(easy_);
  if (rc != CURLE_OK && error) {
    *error = curl_easy_strerror(rc);
    if (errbuf_[0]) *error += std::string(": ") + errbuf_;
  }
  return rc;
}

long UpdateTransfer::status() const {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace vorlent::desktop
