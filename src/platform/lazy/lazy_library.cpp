#include "platform/lazy/lazy_library.h"

#include <dlfcn.h>
#include <link.h>

#include "common/log.h"

namespace vorlent::platform {

LazyLibrary::LazyLibrary(const char* soname, std::initializer_list<const char*> functions)
    : soname_(soname), functions_(functions) {}

bool LazyLibrary::load() {
  std::call_once(once_, [this] {
    // Bound at once, on the thread that opens it, rather than call by call.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string("cannot open ") + soname_ + ": " + (why ? why : "unknown error");
    } else {
      // A library too old for us is as good as none: half of one would have
      // its callers pass what it never made to what it has.
      for (const char* name : functions_) {
        if (dlsym(handle_, name)) continue;
        error_ = std::string(soname_) + " has no " + name;
        dlclose(handle_);
        handle_ = nullptr;
        break;
      }
    }
    if (!handle_) log_error(error_);
  });
  return handle_ != nullptr;
}

void* LazyLibrary::find(const char* name) {
  if (!load()) return nullptr;
  return dlsym(handle_, name);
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

void LazyLibrary::open_instead(const char* soname) { soname_ = soname; }

}  // namespace vorlent::platform
