#pragma once
// Whole-file reads and crash-safe whole-file writes of the program's own
// files (settings, saved logins).
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vorlent {

enum class ReadStatus { Missing, Ok, Unreadable };

struct FileRead {
  ReadStatus status = ReadStatus::Missing;
  std::string content;
};

FileRead read_whole_file(const std::filesystem::path& path);

// Writes to a temporary file in the same folder (".<name>.XXXXXX"), flushes
// it to disk and renames it over `path`, so the old content survives a crash
// or a full disk. The file gets `mode` (the umask does not widen it). With
// `replace` false an existing file is kept and the call fails, as for a key
// that another process may have written first.
bool write_file_atomically(const std::filesystem::path& path, const std::string& content,
                           mode_t mode = 0600, bool replace = true);

// The temporary files that write_file_atomically leaves behind when the
// program is killed mid-save: in `folder`, those of `file_name` (any file
// when empty) that are older than this process. Returns how many went.
int remove_stale_temp_files(const std::filesystem::path& folder, std::string_view file_name = {});

// The one lock of a file within the process: every read-modify-write of a
// settings file holds it, whichever object does the change.
std::mutex& file_lock(const std::filesystem::path& path);

// Creates the folder with its parents, each it makes with `mode`; an
// existing folder is narrowed to it when `tighten` is set. Throws when it
// cannot.
void create_private_folder(const std::filesystem::path& folder, mode_t mode, bool tighten);

}  // namespace vorlent
