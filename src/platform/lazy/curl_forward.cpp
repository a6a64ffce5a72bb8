// libcurl's functions that the program calls, each forwarded on its first
// call to the library opened on use (lazy_library.h). The options of the
// three setopt/getinfo calls travel as one 8-byte argument: a long, a
// curl_off_t or a pointer, passed alike on this platform's calling convention.
// Without the library every transfer fails to start, as a network error.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/lazy/forward.h"

// result, name, parameters, arguments, the answer without the library
#define VORLENT_CURL_FUNCTIONS(X)                                                              \
  X(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)                      \
  X(CURL*, curl_easy_init, (void), (), nullptr)                                                \
  X(CURLcode, curl_easy_perform, (CURL * curl), (curl), CURLE_FAILED_INIT)                     \
  X(void, curl_easy_cleanup, (CURL * curl), (curl), void())                                    \
  X(const char*, curl_easy_strerror, (CURLcode code), (code), "the transfer library is missing") \
  X(CURLSH*, curl_share_init, (void), (), nullptr)                                             \
  X(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share), CURLSHE_NOT_BUILT_IN)           \
  X(curl_slist*, curl_slist_append, (curl_slist * list, const char* data), (list, data), nullptr) \
  X(void, curl_slist_free_all, (curl_slist * list), (list), void())

#define VORLENT_CURL(result, name, params, args, failed) \
  VORLENT_LAZY_FORWARD(vorlent::platform::curl_library(), result, name, params, args, failed)

// The body of a variadic call: its one value after `option` passed on.
#define VORLENT_CURL_FORWARD_ONE(name, handle, option, failed) \
  VORLENT_LAZY_FN(vorlent::platform::curl_library(), name);    \
  if (!fn) return failed;                                      \
  va_list ap;                                                  \
  va_start(ap, option);                                        \
  void* value = va_arg(ap, void*);                             \
  va_end(ap);                                                  \
  return fn(handle, option, value)

namespace vorlent::platform {

LazyLibrary& curl_library() {
  // Never destroyed: transfers may still end on threads after main returns.
  static auto* lib = new LazyLibrary(
      "libcurl.so.4", {VORLENT_CURL_FUNCTIONS(VORLENT_LAZY_NAME) "curl_easy_setopt",
                       "curl_easy_getinfo", "curl_share_setopt"});
  return *lib;
}

}  // namespace vorlent::platform

// The options are int-sized enums, passed unpromoted; libcurl's own
// definitions start their argument lists from them just so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

extern "C" {

VORLENT_CURL_FUNCTIONS(VORLENT_CURL)

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_easy_setopt, curl, option, CURLE_FAILED_INIT);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_easy_getinfo, curl, info, CURLE_FAILED_INIT);
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_share_setopt, share, option, CURLSHE_NOT_BUILT_IN);
}

}  // extern "C"

#pragma GCC diagnostic pop
