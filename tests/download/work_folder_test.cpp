/*
 * Checks that download_work_folder creates a private folder under a given root, narrows an
 * existing one again, and refuses a place taken by a link, a plain file or another user's folder.
 * The folder cases run in fresh TempDirs, and make_job_folder is given the path that
 * download_work_folder returned. One more case covers the play URL cache, which is reached by
 * reference.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "download/download_error.h"
#include "download/play_url_cache.h"
#include "download/work_folder.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
namespace fs = std::filesystem;
using vorlent::testing::TempDir;

namespace {

// lstat reads the entry itself, so a link reports its own bits, not its target's. The mask drops
// the file type; st starts zeroed, so a failed call yields 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(WorkFolder, PrivateFolderWithAFreshSubfolderPerJob) {
  TempDir root;
  fs::path folder = dl::download_work_folder(root.path);
  EXPECT_EQ(folder, root.path / "bili_download");
  EXPECT_EQ(mode_of(folder), 0700u);

  ::chmod(folder.c_str(), 0777);  // an existing folder is narrowed again
  EXPECT_EQ(dl::download_work_folder(root.path), folder);
  EXPECT_EQ(mode_of(folder), 0700u);

  fs::path a = dl::make_job_folder(folder);
  fs::path b = dl::make_job_folder(folder);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), folder);
  EXPECT_EQ(mode_of(a), 0700u);
  EXPECT_TRUE(fs::is_empty(a));
}

TEST(WorkFolder, SymlinkOrFileInItsPlaceIsRefused) {
  TempDir root;
  TempDir elsewhere;
  ::chmod(elsewhere.path.c_str(), 0755);
  // The target's 0755 differs from the 0700 the function sets, so narrowing through the link would
  // show below.
  fs::create_directory_symlink(elsewhere.path, root.path / "bili_download");
  EXPECT_THROW(dl::download_work_folder(root.path), dl::DownloadError);
  EXPECT_EQ(mode_of(elsewhere.path), 0755u);  // the link was not followed
  EXPECT_TRUE(fs::is_empty(elsewhere.path));

  TempDir root2;
  vorlent::testing::write_file(root2.path / "bili_download", "x");
  EXPECT_THROW(dl::download_work_folder(root2.path), dl::DownloadError);
}

TEST(PlayUrlCache, ClearEmptiesIt) {
  auto& cache = dl::play_url_cache();
  cache.put("BV1:1:80", {{"durl", nlohmann::json::array()}});
  // Holds only if no earlier test in this process left an entry in the cache.
  ASSERT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.get("BV1:1:80"));
}

TEST(WorkFolder, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  TempDir root;
  fs::path folder = root.path / "bili_download";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_THROW(dl::download_work_folder(root.path), dl::DownloadError);
}
