#pragma once
// Whole-file reads and crash-safe whole-file writes of the program's own
// files (settings, saved logins).
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vorlent {

enum class ReadStatus { Missing, Ok, Unreadable };

struct FileRead {
  ReadStatus status = ReadStatus::Missing;
  std::string content;
};

FileRead read_whole_file(const std::filesystem::path& path);

// Writes to a temporary file in the same folder, flushes it to disk and
// renames it over `path`, so the old content survives a crash or a full disk.
// The file gets `mode` (before the umask is applied: never wider).
bool write_file_atomically(const std::filesystem::path& path, const std::string& content,
                           mode_t mode = 0644);

// Creates the folder with its parents; `mode` applies to the last one, and
// an existing folder is narrowed to it when `tighten` is set.
void create_private_folder(const std::filesystem::path& folder, mode_t mode, bool tighten);

}  // namespace vorlent
