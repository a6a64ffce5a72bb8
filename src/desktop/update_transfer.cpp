/*
 * Wraps one libcurl handle for https transfers and can decode the reply body as it arrives. The
 * header callback collects the latest reply's Content-Encoding lines, the first body bytes build a
 * decoder from them, and perform() merges the decoder's verdict with libcurl's result.
 * decode_body() must therefore come before perform(). The decoder is kept afterwards, so an object
 * that decodes serves one transfer.
 */
#include "desktop/update_transfer.h"

#include <stdexcept>
#include <string_view>

#include "service/params.h"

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
  // Timeouts must not use signals, since transfers may run on a thread other than the main one.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!network.ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, network.ca_file.c_str());
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUpdaterUserAgent);
  // libcurl keeps this pointer, so the buffer has to live as long as the handle.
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
  // The handle refers to both lists without copying them, so it goes first.
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(connect_to_);
  curl_slist_free_all(headers_);
}

void UpdateTransfer::decode_body(service::ContentDecoder::Sink sink, std::size_t max_bytes) {
  sink_ = std::move(sink);
  max_bytes_ = max_bytes;
  headers_ = curl_slist_append(
      headers_, (std::string("Accept-Encoding: ") + service::kDecodedEncodings).c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  // The decoder needs the bytes as they were sent; decoding them here too would break it.
  curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &UpdateTransfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &UpdateTransfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

size_t UpdateTransfer::on_header(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<UpdateTransfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    self->encodings_.clear();  // a new reply: a redirect's headers do not count
  } else if (auto colon = line.find(':'); colon != std::string_view::npos &&
                                          service::header_name_equal(line.substr(0, colon),
                                                                     "Content-Encoding")) {
    self->encodings_.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  return size * count;
}

size_t UpdateTransfer::on_body(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<UpdateTransfer*>(user);
  // The headers are complete only once body bytes arrive. An empty body leaves this null, and
  // perform() then skips the decoder checks.
  if (!self->body_)
    self->body_ = std::make_unique<service::BodyDecoder>(
        self->encodings_, service::BodyDecoder::Options{self->max_bytes_}, self->sink_);
  // A count of 0 makes libcurl abort with a write error, which perform() replaces with the
  // decoder's reason.
  return self->body_->feed(data, size * count) ? size * count : 0;
}

CURLcode UpdateTransfer::perform(std::string* error) {
  errbuf_[0] = 0;
  CURLcode rc = curl_easy_perform(easy_);
  using Failure = service::BodyDecoder::Failure;
  Failure failure = body_ ? body_->failure() : Failure::None;
  // The end of the stream is checked only after a complete transfer; after a network error
  // libcurl's code is the real cause.
  if (failure == Failure::None && rc == CURLE_OK && body_ && !body_->finish())
    failure = body_->failure();
  if (failure == Failure::TooLarge || failure == Failure::Undecodable || failure == Failure::Cut) {
    if (error) *error = body_->error();
    return failure == Failure::TooLarge ? CURLE_FILESIZE_EXCEEDED : CURLE_BAD_CONTENT_ENCODING;
  }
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
