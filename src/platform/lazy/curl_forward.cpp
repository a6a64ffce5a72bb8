// libcurl's functions that the program calls, each forwarded on its first
// call to the library opened on use (lazy_library.h). The options of the
// three setopt/getinfo calls travel as one 8-byte argument: a long, a
// curl_off_t or a pointer, passed alike on this platform's calling convention.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdint>

#include "platform/lazy/lazy_library.h"

namespace {

template <typename F>
F curl_function(const char* name) {
  return reinterpret_cast<F>(vorlent::platform::curl_library().require(name));
}

#define VORLENT_CURL_FN(name) \
  static const auto fn = curl_function<decltype(&::name)>(#name)

// The body of a variadic call: its one value after `option` passed on.
#define VORLENT_CURL_FORWARD_ONE(name, handle, option) \
  VORLENT_CURL_FN(name);                               \
  va_list ap;                                          \
  va_start(ap, option);                                \
  void* value = va_arg(ap, void*);                     \
  va_end(ap);                                          \
  return fn(handle, option, value)

}  // namespace

// The options are int-sized enums, passed unpromoted; libcurl's own
// definitions start their argument lists from them just so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

extern "C" {

CURLcode curl_global_init(long flags) {
  VORLENT_CURL_FN(curl_global_init);
  return fn(flags);
}

CURL* curl_easy_init(void) {
  VORLENT_CURL_FN(curl_easy_init);
  return fn();
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_easy_setopt, curl, option);
}

CURLcode curl_easy_perform(CURL* curl) {
  VORLENT_CURL_FN(curl_easy_perform);
  return fn(curl);
}

void curl_easy_cleanup(CURL* curl) {
  VORLENT_CURL_FN(curl_easy_cleanup);
  fn(curl);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_easy_getinfo, curl, info);
}

const char* curl_easy_strerror(CURLcode code) {
  VORLENT_CURL_FN(curl_easy_strerror);
  return fn(code);
}

CURLSH* curl_share_init(void) {
  VORLENT_CURL_FN(curl_share_init);
  return fn();
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_share_setopt, share, option);
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  VORLENT_CURL_FN(curl_share_cleanup);
  return fn(share);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  VORLENT_CURL_FN(curl_slist_append);
  return fn(list, data);
}

void curl_slist_free_all(curl_slist* list) {
  VORLENT_CURL_FN(curl_slist_free_all);
  fn(list);
}

}  // extern "C"

#pragma GCC diagnostic pop
