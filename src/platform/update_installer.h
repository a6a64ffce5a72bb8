#pragma once
// Replaces the program folder with the content of an update archive and
// starts the new program. On Linux a running program's folder may be
// renamed, so the process does it itself: a complete new tree is built in a
// staging folder beside the program folder, swapped in with one rename, and
// swapped back when the new program cannot be started.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace vorlent::platform {

// Limits on what an archive may hold before anything is unpacked.
inline constexpr std::int64_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxUnpackedBytes = 8ULL * 1024 * 1024 * 1024;
inline constexpr std::size_t kMaxEntryNameBytes = 4096;
inline constexpr std::size_t kMaxEntryDepth = 64;

// One archive entry as it will be laid down, or why it is refused.
struct ArchiveEntry {
  std::string problem;                  // empty when accepted
  std::vector<std::string> components;  // the path below the program folder
  bool folder = false;
  unsigned mode = 0;                    // permission bits it gets
  std::uint64_t index = 0;              // within the archive
  std::uint64_t size = 0;               // unpacked bytes, as the archive says
};

// The checks of one entry: a name that is empty, absolute or holds "..", a
// backslash or a NUL, a symbolic link or any entry that is neither file nor
// folder is refused. The mode keeps the executable bits and drops setuid,
// setgid, sticky and world-write.
ArchiveEntry check_archive_entry(std::string_view name, bool has_unix_mode,
                                 std::uint32_t unix_mode);

// Every entry of an open archive, checked; no value (and *error set) when
// any entry is refused or the limits are passed.
std::optional<std::vector<ArchiveEntry>> plan_archive(zip* archive, std::string* error);

struct UpdateInstallRequest {
  std::filesystem::path archive;      // update.zip inside program_dir
  std::filesystem::path program_dir;  // read before anything moves
  std::string exe_name;               // started from program_dir afterwards
  // Runs right before the new program starts (closes the instance guard).
  std::function<void()> before_start;
};

enum class UpdateInstallStatus {
  Started,         // the new program runs; the old tree and the archive are gone
  ArchiveMissing,  // no archive (or not a plain file)
  NotWritable,     // the program folder or its parent cannot be written
  Failed,          // refused archive, unpack or swap failure, start failure
};

struct UpdateInstallResult {
  UpdateInstallStatus status = UpdateInstallStatus::Failed;
  std::string error;
  int pid = -1;  // of the started program
};

// Builds the new tree (a copy of the program folder without the archive,
// the archive laid over it: top-level files overwrite, a top-level folder
// replaces the folder of that name whole, files the archive lacks stay),
// swaps it with the program folder, starts the new program and removes the
// old tree. Nothing touches the program folder before the swap; a failed
// start reverses it.
UpdateInstallResult extract_and_replace_directories(const UpdateInstallRequest& request);

}  // namespace vorlent::platform
