#pragma once
// What the forwarders (curl_forward.cpp, vlc_forward.cpp) share: each one
// bears its library's name for a function and resolves the library's own
// function on its first call.
#include "platform/lazy/lazy_library.h"

namespace vorlent::platform {

template <typename F>
F lazy_function(LazyLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.require(name));
}

}  // namespace vorlent::platform

// `fn`: the library's own `name`, resolved once.
#define VORLENT_LAZY_FN(library, name) \
  static const auto fn = ::vorlent::platform::lazy_function<decltype(&::name)>(library, #name)

// The forwarder of `name`, whose parameters are `params` and which passes on `args`.
#define VORLENT_LAZY_FORWARD(library, result, name, params, args) \
  result name params {                                            \
    VORLENT_LAZY_FN(library, name);                               \
    return fn args;                                               \
  }
