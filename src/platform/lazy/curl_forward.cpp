// libcurl's functions that the program calls, each forwarded on its first
// call to the library opened on use (lazy_library.h). The options of the
// three setopt/getinfo calls travel as one 8-byte argument: a long, a
// curl_off_t or a pointer, passed alike on this platform's calling convention.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/lazy/forward.h"

#define VORLENT_CURL(result, name, params, args) \
  VORLENT_LAZY_FORWARD(vorlent::platform::curl_library(), result, name, params, args)

// The body of a variadic call: its one value after `option` passed on.
#define VORLENT_CURL_FORWARD_ONE(name, handle, option)      \
  VORLENT_LAZY_FN(vorlent::platform::curl_library(), name); \
  va_list ap;                                               \
  va_start(ap, option);                                     \
  void* value = va_arg(ap, void*);                          \
  va_end(ap);                                               \
  return fn(handle, option, value)

// The options are int-sized enums, passed unpromoted; libcurl's own
// definitions start their argument lists from them just so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

extern "C" {

VORLENT_CURL(CURLcode, curl_global_init, (long flags), (flags))
VORLENT_CURL(CURL*, curl_easy_init, (void), ())
VORLENT_CURL(CURLcode, curl_easy_perform, (CURL* curl), (curl))
VORLENT_CURL(void, curl_easy_cleanup, (CURL* curl), (curl))
VORLENT_CURL(const char*, curl_easy_strerror, (CURLcode code), (code))
VORLENT_CURL(CURLSH*, curl_share_init, (void), ())
VORLENT_CURL(CURLSHcode, curl_share_cleanup, (CURLSH* share), (share))
VORLENT_CURL(curl_slist*, curl_slist_append, (curl_slist* list, const char* data), (list, data))
VORLENT_CURL(void, curl_slist_free_all, (curl_slist* list), (list))

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_easy_setopt, curl, option);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_easy_getinfo, curl, info);
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  VORLENT_CURL_FORWARD_ONE(curl_share_setopt, share, option);
}

}  // extern "C"

#pragma GCC diagnostic pop
