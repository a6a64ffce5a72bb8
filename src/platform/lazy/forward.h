#pragma once
// What the forwarders (curl_forward.cpp, vlc_forward.cpp) share: each one
// bears its library's name for a function and resolves the library's own
// function on its first call. Where the library cannot be opened, each
// answers as the library does when it fails, and the program goes on.
#include "platform/lazy/lazy_library.h"

namespace vorlent::platform {

template <typename F>
F lazy_function(LazyLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.find(name));
}

}  // namespace vorlent::platform

// `fn`: the library's own `name`, resolved once; null without the library.
#define VORLENT_LAZY_FN(library, name) \
  static const auto fn = ::vorlent::platform::lazy_function<decltype(&::name)>(library, #name)

// The forwarder of `name`, whose parameters are `params` and which passes on
// `args`; `failed` is its answer without the library (`void()` for none).
#define VORLENT_LAZY_FORWARD(library, result, name, params, args, failed) \
  result name params {                                                    \
    VORLENT_LAZY_FN(library, name);                                       \
    if (!fn) return failed;                                               \
    return fn args;                                                       \
  }

// One entry of a forwarder's list: its name, for the check at opening.
#define VORLENT_LAZY_NAME(result, name, params, args, failed) #name,
