#include "platform/lazy/lazy_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>

namespace vorlent::platform {

LazyLibrary::LazyLibrary(const char* soname) : soname_(soname) {}

bool LazyLibrary::load() {
  std::call_once(once_, [this] {
    // Bound at once, on the thread that opens it, rather than call by call.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string("cannot open ") + soname_ + ": " + (why ? why : "unknown error");
    }
  });
  return handle_ != nullptr;
}

void* LazyLibrary::find(const char* name) {
  if (!load()) return nullptr;
  return dlsym(handle_, name);
}

void* LazyLibrary::require(const char* name) {
  if (void* f = find(name)) return f;
  std::fprintf(stderr, "%s\n",
               (handle_ ? std::string(soname_) + " has no " + name : error()).c_str());
  std::abort();
}

std::string LazyLibrary::error() {
  load();
  return error_;
}

std::string LazyLibrary::file() {
  if (!load()) return {};
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

LazyLibrary& curl_library() {
  // Never destroyed: transfers may still end on threads after main returns.
  static auto* lib = new LazyLibrary("libcurl.so.4");
  return *lib;
}

LazyLibrary& vlc_library() {
  static auto* lib = new LazyLibrary("libvlc.so.5");
  return *lib;
}

}  // namespace vorlent::platform
