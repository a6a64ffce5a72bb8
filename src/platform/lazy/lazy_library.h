#pragma once
// A system library that the program opens on first use instead of at start:
// every library linked the usual way is mapped and relocated before main,
// on the thread that then builds the window. Its users keep calling the
// library's own functions; a forwarder of ours (curl_forward.cpp,
// vlc_forward.cpp) resolves each on its first call. A library that is
// missing, or lacks one of the functions the program calls, is not used at
// all: its forwarders answer as the library does when it fails.
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace vorlent::platform {

class LazyLibrary {
 public:
  // `soname`: the name the system's loader finds (e.g. "libcurl.so.4");
  // `functions`: every function the program calls, all present or the
  // library counts as missing.
  explicit LazyLibrary(const char* soname, std::initializer_list<const char*> functions = {});
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library now; true when it is open. Safe from any thread, and
  // a worker may call it early so that the first caller finds it open. A
  // failure is said once, as a diagnostic line.
  bool load();
  // The library's function `name`, or null when the library or the name is
  // missing (why: `error()`).
  void* find(const char* name);
  std::string error();
  // The file the loader opened, opening it if need be; empty when it failed.
  std::string file();

  // Opens `soname` in place of the usual file; only before the first use
  // (tests of a machine without the library).
  void open_instead(const char* soname);

 private:
  const char* soname_;
  std::vector<const char*> functions_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string error_;
};

// libcurl, for the service client, downloads and the updater.
LazyLibrary& curl_library();
// libvlc, for the players and the sounds.
LazyLibrary& vlc_library();

}  // namespace vorlent::platform
