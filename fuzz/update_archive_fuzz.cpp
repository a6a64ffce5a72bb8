// The update document reader and the archive entry checks on arbitrary
// bytes: the first byte picks the reader, the rest is its input.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/updater.h"
#include "platform/update_installer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no reader to pick, and size - 1 below would wrap around.
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 3;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode == 0) {
    // UpdateConfigError is the one exception accepted here; another type escapes and ends the run
    // as a finding.
    try {
      auto cfg = vorlent::desktop::parse_update_config(rest);
      if (cfg) (void)vorlent::desktop::is_remote_newer(vorlent::desktop::LOCAL_VERSION, cfg->version);
    } catch (const vorlent::desktop::UpdateConfigError&) {
    }
    (void)vorlent::desktop::parse_version(rest);
  } else if (mode == 1) {
    if (rest.size() < 4) return 0;
    std::uint32_t unix_mode = 0;
    // Four bytes become the mode and the rest the entry name. memcpy is used because the bytes
    // have no guaranteed alignment.
    std::memcpy(&unix_mode, rest.data(), 4);
    auto e = vorlent::platform::check_archive_entry(rest.substr(4), true, unix_mode);
    if (e.problem.empty()) {
      for (const auto& c : e.components)
        if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) __builtin_trap();
      // An accepted mode must carry no setuid, setgid or sticky bit and no write permission for
      // others.
      if (e.mode & 07002) __builtin_trap();
    }
  } else {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* src = zip_source_buffer_create(rest.data(), rest.size(), 0, &error);
    if (!src) return 0;
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
      // A failed open leaves the source with the caller; a successful one hands it to the archive.
      zip_source_free(src);
      zip_error_fini(&error);
      return 0;
    }
    std::string problem;
    auto plan = vorlent::platform::plan_archive(za, &problem);
    if (plan) {
      // Read every accepted entry through, as the installer does.
      char buf[4096];
      for (const auto& entry : *plan) {
        if (entry.folder) continue;
        zip_file_t* zf = zip_fopen_index(za, entry.index, 0);
        if (!zf) continue;
        // Reading stops once the total passes the planned size, which bounds the work per entry.
        std::uint64_t total = 0;
        zip_int64_t n;
        while ((n = zip_fread(zf, buf, sizeof buf)) > 0 && total <= entry.size) total += n;
        zip_fclose(zf);
      }
    }
    // Closes the archive without writing and releases the source with it.
    zip_discard(za);
    zip_error_fini(&error);
  }
  return 0;
}
