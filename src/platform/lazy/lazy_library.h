#pragma once
// A system library that the program opens on first use instead of at start:
// every library linked the usual way is mapped and relocated before main,
// on the thread that then builds the window. Its users keep calling the
// library's own functions; a forwarder of ours (curl_forward.cpp,
// vlc_forward.cpp) resolves each on its first call.
#include <mutex>
#include <string>

namespace vorlent::platform {

class LazyLibrary {
 public:
  // `soname`: the name the system's loader finds (e.g. "libcurl.so.4").
  explicit LazyLibrary(const char* soname);
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library now; true when it is open. Safe from any thread, and
  // a worker may call it early so that the first caller finds it open.
  bool load();
  // The library's function `name`, or null when the library or the name is
  // missing (why: `error()`).
  void* find(const char* name);
  // As find(), but a missing function ends the process with a message, as the
  // loader would have done at start for a library linked the usual way.
  void* require(const char* name);
  std::string error();
  // The file the loader opened, opening it if need be; empty when it failed.
  std::string file();

 private:
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string error_;
};

// libcurl, for the service client, downloads and the updater.
LazyLibrary& curl_library();
// libvlc, for the players and the sounds.
LazyLibrary& vlc_library();

}  // namespace vorlent::platform
