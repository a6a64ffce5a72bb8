// The desktop entry and icon installed for the user, from the template and
// icon the delivered folder carries: what desktop-file-validate says of the
// entry, and what GLib's launcher (the one the desktops use) starts from it.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop_entry.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace vorlent::platform {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, just like an empty file, so existence has
// to be checked separately where it matters.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary and closes at the end of its statement, so the content is written out
// before the mode is set. Setting the mode explicitly keeps it independent of the umask.
void write_file(const fs::path& p, const std::string& s, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
  fs::permissions(p, perms);
}

// Taken from the source tree, so the tests run on the real template and icon and not on copies of
// their own.
fs::path packaging(const std::string& name) {
  return fs::path(VORLENT_SOURCE_DIR) / "packaging" / name;
}

// Asks every 20 ms until the time is up, and once more after that: a condition that comes true
// during the last sleep still counts, and with 0 seconds it is checked once. The steady clock
// keeps changes of the system time out of it.
template <class F>
bool eventually(F done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// desktop-file-validate's verdict on the entry: its status and what it said.
std::pair<std::optional<int>, std::string> validate(const fs::path& entry, const fs::path& output) {
  vorlent::testing::ChildOptions options;
  options.output_file = output.string();
  auto status = vorlent::testing::run_child({"/usr/bin/desktop-file-validate", entry.string()},
                                            options, 60);
  return {status, read_file(output)};
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  // A program folder as delivered, whose program records how it was started.
  fs::path make_program_folder(const fs::path& folder, const fs::path& record) {
    fs::create_directories(folder);
    // The script writes its own path and its working folder to a .tmp file and renames that, so a
    // record that exists is complete. The record's path stands in single quotes in the script and
    // must not contain one itself.
    write_file(folder / "vorlent",
               "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$(pwd)\" > '" + record.string() + ".tmp'\n"
               "mv '" + record.string() + ".tmp' '" + record.string() + "'\n",
               fs::perms(0755));
    // copy_file throws when the target exists, so each call needs a folder that doesn't hold these
    // files yet.
    fs::copy_file(packaging(kDesktopEntryTemplateName), folder / kDesktopEntryTemplateName);
    fs::copy_file(packaging(kDesktopIconFileName), folder / kDesktopIconFileName);
    return folder;
  }

  // Starts the entry as a desktop's launcher does; false when GLib refuses it.
  bool launch(const fs::path& entry) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) return false;
    GError* error = nullptr;
    GPid pid = 0;
    // A lambda without captures converts to the C callback GLib takes; the pid comes back through
    // the data pointer.
    auto on_pid = [](GDesktopAppInfo*, GPid p, gpointer data) { *static_cast<GPid*>(data) = p; };
    // The flag leaves the child for waitpid below. Without it GLib would reap the child itself and
    // there would be nothing to wait for.
    gboolean ok = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, on_pid, &pid, &error);
    g_object_unref(info);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    // The check on pid matters: waitpid with 0 would wait for any child in the process group.
    if (ok && pid > 0) ::waitpid(pid, nullptr, 0);
    return ok;
  }

  vorlent::testing::TempFolder root_{"entry"};
};

// Blanks, Chinese, quotes, the shell's reserved characters and backslashes
// in the folder's name: each entry is valid, and the launcher
// starts exactly that program in its folder.
TEST_F(DesktopEntryTest, EveryFolderNameGivesAValidEntryThatStartsTheProgramInItsFolder) {
  // These are C++ literals: the fifth to last character sequence aside, the sixth name holds one
  // backslash and later two. The fourth has a single quote, which is why the record is kept
  // outside the program folder.
  const std::vector<std::string> names = {
      "Vorlent",        "my apps/Vorlent 1.1",       "下载/哔哩 程序",
      "it's \"quoted\"", "$HOME and `date` $(id)",  "back\\slash\\\\two",
      "semi;colon&and|pipe<>*?#()~!"};
  int i = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // One record and one data folder for each name. With a shared record, the wait for it would be
    // met by the program started before.
    const fs::path record = root_ / ("record-" + std::to_string(i));
    const fs::path folder = make_program_folder(root_ / "programs" / name, record);
    const fs::path data = root_ / ("data-" + std::to_string(i++));
    UserInstallResult r = install_for_user(folder, "vorlent", data);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.entry_written && r.icon_written);
    EXPECT_EQ(r.entry, data / "applications" / "vorlent.desktop");
    EXPECT_EQ(read_file(data / "icons/hicolor/scalable/apps/vorlent.svg"),
              read_file(packaging("vorlent.svg")));

    auto [status, said] = validate(r.entry, root_ / "validate.out");
    ASSERT_TRUE(status.has_value());
    // The validator can print warnings and still end with status 0, so its output has to be empty
    // as well.
    EXPECT_EQ(*status, 0) << said << read_file(r.entry);
    EXPECT_EQ(said, "") << read_file(r.entry);

    ASSERT_TRUE(launch(r.entry)) << read_file(r.entry);
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }, 30)) << read_file(r.entry);
    // The first line is the path the program was started by, the second its working folder. Both
    // must come through the entry's quoting unchanged.
    EXPECT_EQ(read_file(record), (folder / "vorlent").string() + "\n" + folder.string() + "\n");
  }
}

TEST_F(DesktopEntryTest, EntryCarriesTheNamesIconAndCategories) {
  const fs::path folder = make_program_folder(root_ / "Vorlent", root_ / "record");
  UserInstallResult r = install_for_user(folder, "vorlent", root_ / "data");
  ASSERT_TRUE(r.ok) << r.error;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(r.entry.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Vorlent");
  EXPECT_STREQ(g_desktop_app_info_get_categories(info), "AudioVideo;Video;Player;");
  EXPECT_STREQ(g_desktop_app_info_get_startup_wm_class(info), "Vorlent");
  // This string belongs to the caller and is freed here, whereas the ones compared above belong to
  // `info`.
  gchar* icon = g_desktop_app_info_get_string(info, "Icon");
  EXPECT_STREQ(icon, "vorlent");
  g_free(icon);
  g_object_unref(info);
  GKeyFile* keys = g_key_file_new();
  // Without KEEP_TRANSLATIONS GLib keeps only the names for the current locale, and the zh_CN
  // lookup would depend on where the test runs.
  ASSERT_TRUE(g_key_file_load_from_file(keys, r.entry.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr));
  gchar* chinese = g_key_file_get_locale_string(keys, "Desktop Entry", "Name", "zh_CN", nullptr);
  ASSERT_NE(chinese, nullptr);
  EXPECT_NE(std::string(chinese).find("哔哩哔哩"), std::string::npos) << chinese;
  g_free(chinese);
  gchar* path = g_key_file_get_string(keys, "Desktop Entry", "Path", nullptr);
  // A missing Path gives null, which std::string can't be built from.
  EXPECT_EQ(std::string(path ? path : ""), folder.string());
  g_free(path);
  g_key_file_free(keys);
}

// Each start installs again: what is up to date is not touched; a moved
// folder or a new template (an update) rewrites the entry.
TEST_F(DesktopEntryTest, UpToDateFilesStayAndAMovedFolderOrNewTemplateRewritesTheEntry) {
  const fs::path data = root_ / "data";
  fs::path folder = make_program_folder(root_ / "first" / "Vorlent", root_ / "record");
  // Left by a run killed while it wrote the entry.
  const fs::path left = data / "applications" / ".vorlent.desktop.Ab12Cd";
  write_file(left, "[Desktop");
  // The leftover is dated an hour back, so it stands for an old run and not for a write going on
  // now. The install must remove it.
  fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(install_for_user(folder, "vorlent", data).ok);
  EXPECT_FALSE(fs::exists(left));
  struct stat entry_before{}, icon_before{};
  ASSERT_EQ(::stat((data / "applications/vorlent.desktop").c_str(), &entry_before), 0);
  ASSERT_EQ(::stat((data / "icons/hicolor/scalable/apps/vorlent.svg").c_str(), &icon_before), 0);

  UserInstallResult again = install_for_user(folder, "vorlent", data);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_FALSE(again.entry_written);
  EXPECT_FALSE(again.icon_written);
  struct stat entry_after{}, icon_after{};
  ASSERT_EQ(::stat(again.entry.c_str(), &entry_after), 0);
  ASSERT_EQ(::stat(again.icon.c_str(), &icon_after), 0);
  // A file written anew and renamed into place gets another inode even when its content is the
  // same, so equal inodes back up the two flags above.
  EXPECT_EQ(entry_after.st_ino, entry_before.st_ino);
  EXPECT_EQ(icon_after.st_ino, icon_before.st_ino);

  const fs::path moved = root_ / "second place" / "Vorlent";
  // rename doesn't create the target's parent folder.
  fs::create_directories(moved.parent_path());
  fs::rename(folder, moved);
  UserInstallResult after_move = install_for_user(moved, "vorlent", data);
  ASSERT_TRUE(after_move.ok) << after_move.error;
  EXPECT_TRUE(after_move.entry_written);
  EXPECT_FALSE(after_move.icon_written);
  // The new folder's name has a blank, so the program's path must stand in quotes.
  EXPECT_NE(read_file(after_move.entry).find("Exec=\"" + (moved / "vorlent").string() + "\"\n"),
            std::string::npos)
      << read_file(after_move.entry);
  // `folder` still holds the old path, which may no longer occur anywhere in the entry, Path
  // included.
  EXPECT_EQ(read_file(after_move.entry).find(folder.string()), std::string::npos);
  EXPECT_EQ(::stat(after_move.entry.c_str(), &entry_after), 0);
  // The mask drops the file type from st_mode: a regular file's 0100644 becomes 0644.
  EXPECT_EQ(entry_after.st_mode & 07777, 0644u);

  // The template is changed in the folder that is installed from, as an update would do. The
  // program's path stays the same, so only the new line can cause the rewrite.
  write_file(moved / kDesktopEntryTemplateName,
             read_file(moved / kDesktopEntryTemplateName) + "Keywords[de]=Video;\n");
  UserInstallResult updated = install_for_user(moved, "vorlent", data);
  ASSERT_TRUE(updated.ok) << updated.error;
  EXPECT_TRUE(updated.entry_written);
  EXPECT_NE(read_file(updated.entry).find("Keywords[de]=Video;"), std::string::npos);
  // Nothing but the entry is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "applications"), fs::directory_iterator()), 1);
}

// A path the entry cannot carry, or a folder without its template or icon:
// nothing is written, and the reason is given.
TEST_F(DesktopEntryTest, UnusableFolderInstallsNothing) {
  struct Case {
    const char* what;
    std::string folder;
    const char* left_out;  // file removed from the folder
  };
  // The first four folders are complete and fail by name alone. A percent sign starts a field code
  // in Exec, and the byte E9 followed by "t" is not valid UTF-8. The last two have usable names
  // but lack a file.
  const std::vector<Case> cases = {
      {"line break", "line\nbreak", nullptr},
      {"tab", "tab\there", nullptr},
      {"percent", "100% %f", nullptr},
      {"not UTF-8", std::string("latin1-\xE9t\xE9"), nullptr},
      {"no template", "no template", kDesktopEntryTemplateName},
      {"no icon", "no icon", kDesktopIconFileName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = make_program_folder(root_ / c.folder, root_ / "record");
    if (c.left_out) fs::remove(folder / c.left_out);
    // The same data folder for all cases: it must not even be created, so a later case also
    // notices what an earlier one left.
    const fs::path data = root_ / "data";
    UserInstallResult r = install_for_user(folder, "vorlent", data);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(fs::exists(data)) << "something was written";
  }
  std::string error;
  // Here the program path is usable and the template is at fault: it holds nothing but a name, and
  // must be turned down with a reason.
  EXPECT_FALSE(fill_desktop_entry("[Desktop Entry]\nName=x\n", "/opt/vorlent/vorlent", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vorlent::platform
