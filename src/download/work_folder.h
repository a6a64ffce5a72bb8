#pragma once
// The folder that single video downloads and video batches keep their work
// files in. The system temporary folder is shared by every user, so the
// folder is ours alone (0700, owned by us, not a symlink) and every job gets
// a fresh subfolder of its own.
#include <filesystem>

namespace vorlent::download {

// "bili_download" under the temporary folder (TMPDIR, else /tmp), created
// 0700 when missing; an existing one must be a real folder owned by this
// user and is narrowed to 0700. Raises DownloadError otherwise.
std::filesystem::path download_work_folder();
// The same rules for a given base folder (tests).
std::filesystem::path download_work_folder(const std::filesystem::path& temp_root);

// A new, empty 0700 subfolder of `work_folder` made by mkdtemp.
std::filesystem::path make_job_folder(const std::filesystem::path& work_folder);

}  // namespace vorlent::download
