// The folder replacement in a temporary program folder holding a stand-in
// executable that records how it was started.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "app/single_instance.h"
#include "desktop/update_replace.h"
#include "desktop/updater.h"
#include "zip_maker.h"
#include "support/temp_folder.h"

namespace vorlent::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot;
using testing::write_file;
using testing::ZipItem;

// The stand-in program: writes its version, its working folder and whether
// the guard's port was still taken into the record file.
std::string stand_in(const std::string& version, const fs::path& record, int guard_port) {
  // The port probe is a connection through bash's own /dev/tcp, so the script needs bash and not
  // plain sh; the subshell closes the connection again at once. A connection that succeeds means
  // something still listens there. The text goes to a .tmp file and is then renamed, so a reader
  // finds either no record or a whole one. The version and the record path stand in single quotes
  // in the script and must not contain one.
  return "#!/bin/bash\n"
         "if (exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(guard_port) +
         ") 2>/dev/null; then guard=taken; else guard=free; fi\n"
         "printf '%s\\n%s\\n%s\\n' '" + version + "' \"$PWD\" \"$guard\" > '" + record.string() +
         ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n";
}

class ReplaceTest : public ::testing::Test {
 protected:
  // The fixed umask makes the permission checks independent of the shell that runs the tests.
  void SetUp() override {
    ::umask(022);
    root_ = vorlent::testing::make_temp_folder("replace");
    parent_ = root_ / "apps";
    program_ = parent_ / "vorlent";
    record_ = root_ / "record";
    fs::create_directories(program_);
    // A record starting with "old" would mean this program ran instead of the one from the
    // archive.
    write_file(program_ / TARGET_EXE_NAME, stand_in("old", record_, 1), fs::perms(0755));
    write_file(program_ / "top.txt", "old top");
    write_file(program_ / "keep.txt", "kept", fs::perms(0640));
    write_file(program_ / "lib" / "old.so", "old lib");
    write_file(program_ / "lib" / "shared.so", "old shared");
    // The link points at a file the merge test removes, so it ends up dangling there.
    fs::create_symlink("lib/old.so", program_ / "lib-link");
  }
  // Also runs after a failed ASSERT or a skip, when the parent may still be locked. The immutable
  // flag has to go first, because neither the permissions nor the entries of an immutable folder
  // can be changed.
  void TearDown() override {
    set_immutable(parent_, false);
    std::error_code ec;
    fs::permissions(parent_, fs::perms(0755), ec);
    vorlent::testing::remove_tree(root_);
  }

  fs::path archive() const { return program_ / TEMP_ZIP_NAME; }

  // Reads the flags first and changes one bit, so the folder's other flags survive. Gives false
  // when the folder cannot be opened, the file system has no such flags, or the process lacks the
  // privilege to set this one.
  static bool set_immutable(const fs::path& dir, bool on) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  // The order of a directory listing is unspecified; the tests compare with a single name, so no
  // sorting is needed.
  std::vector<fs::path> parent_entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(parent_)) out.push_back(e.path().filename());
    return out;
  }

  // root_ holds apps/vorlent and, outside apps, the record, so a record never shows up among the
  // parent's entries.
  fs::path root_, parent_, program_, record_;
};

TEST_F(ReplaceTest, MergesStartsNewProgramAfterGuardClosedAndTidiesUp) {
  // The guard must be listening before the archive is made, since its port is written into the new
  // program's script.
  app::InstanceServer guard([] {});
  ASSERT_TRUE(guard.start(0));
  const int port = guard.port();
  testing::make_zip(archive(), {{TARGET_EXE_NAME, stand_in("new", record_, port), 0100755},
                                {"top.txt", "new top"},
                                {"lib/", "", 0040755},
                                {"lib/new.so", "new lib"},
                                {"lib/shared.so", "new shared"},
                                {"share/doc/readme", "doc", 0100600}});
  bool guard_open_at_hook = false;
  // A trailing separator names the same folder.
  ReplaceOutcome out = replace_and_restart_via_cmd(archive(), program_ / "", [&] {
    // Shows that the hook was called at all; whether it came before the start is told by the
    // record's third line, which would read "taken" if the guard were still listening.
    guard_open_at_hook = true;
    guard.stop();
  });
  ASSERT_TRUE(out.started) << out.text;
  ASSERT_GT(out.pid, 0);
  int status = 0;
  // Waiting for the child makes sure the script has finished before its record is read.
  ASSERT_EQ(::waitpid(out.pid, &status, 0), out.pid);
  EXPECT_TRUE(guard_open_at_hook);

  // The new program ran from the program folder and found the port free.
  EXPECT_EQ(read_file(record_), "new\n" + program_.string() + "\nfree\n");
  // Top-level file overwritten, the folder replaced whole, untouched files kept.
  EXPECT_EQ(read_file(program_ / "top.txt"), "new top");
  EXPECT_EQ(read_file(program_ / "keep.txt"), "kept");
  EXPECT_EQ(fs::status(program_ / "keep.txt").permissions(), fs::perms(0640));
  // The archive has no entry for share itself, only a file below it, so this is the mode of a
  // folder made along the way.
  EXPECT_EQ(fs::status(program_ / "share").permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(program_ / "lib" / "old.so"));
  EXPECT_EQ(read_file(program_ / "lib" / "new.so"), "new lib");
  EXPECT_EQ(read_file(program_ / "lib" / "shared.so"), "new shared");
  EXPECT_EQ(read_file(program_ / "share" / "doc" / "readme"), "doc");
  EXPECT_EQ(fs::status(program_ / "share" / "doc" / "readme").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(program_ / TARGET_EXE_NAME).permissions(), fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(program_ / "lib-link"));  // kept as the link it was
  // The archive and the old tree are gone; nothing else beside the folder.
  EXPECT_FALSE(fs::exists(archive()));
  EXPECT_EQ(parent_entries(), std::vector<fs::path>{"vorlent"});
}

TEST_F(ReplaceTest, RefusedArchivesLeaveTheFolderAsItWas) {
  // The first two cases put a harmless top.txt ahead of the bad entry, so writing entries before
  // all are checked would show as a changed file. The last archive unpacks well, but its program
  // has mode 0644 and cannot be executed, so the folder must be as before even after a failed
  // start.
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    const char* error_part;
  } cases[] = {
      {"parent entry", {{"top.txt", "new"}, {"../escaped", "evil"}}, "leaves the folder"},
      {"symlink entry", {{"top.txt", "new"}, {"lib/evil", "/etc/passwd", 0120777}}, "link"},
      {"absolute entry", {{"/tmp/evil", "evil"}}, "absolute"},
      {"start fails", {{TARGET_EXE_NAME, "not a program", 0100644}}, "cannot start"},
  };
  for (const auto& c : cases) {
    testing::make_zip(archive(), c.items);
    // Taken after the archive is written, as that changes the folder too.
    auto before = snapshot(program_);
    ReplaceOutcome out = replace_and_restart_via_cmd(archive(), program_, [] {});
    EXPECT_FALSE(out.started) << c.what;
    EXPECT_EQ(out.box, ReplaceBox::Warning) << c.what;
    // rfind with position 0 tries only the start of the text, so this is a prefix test.
    EXPECT_EQ(out.text.rfind(std::string(kReplaceFailedText) + kFallbackFailedPrefix, 0), 0u)
        << out.text;
    EXPECT_NE(out.text.find(c.error_part), std::string::npos) << c.what << ": " << out.text;
    EXPECT_EQ(snapshot(program_), before) << c.what;
    EXPECT_EQ(parent_entries(), std::vector<fs::path>{"vorlent"}) << c.what;
    // Unpacked from apps, "../escaped" would land here; unpacked from a folder inside apps, it
    // would show up in the parent's entries instead.
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    EXPECT_FALSE(fs::exists(record_)) << c.what;
  }
}

TEST_F(ReplaceTest, BrokenArchiveIsRefused) {
  testing::make_zip(archive(), {{"top.txt", std::string(100000, 'a')}});
  std::string bytes = read_file(archive());
  // XOR with a nonzero value always alters the byte, and the file keeps its length, so only the
  // content is damaged.
  bytes[bytes.size() / 3] ^= 0x55;  // inside the compressed data
  write_file(archive(), bytes);
  auto before = snapshot(program_);
  ReplaceOutcome out = replace_and_restart_via_cmd(archive(), program_, [] {});
  EXPECT_FALSE(out.started);
  EXPECT_EQ(snapshot(program_), before);
  EXPECT_EQ(parent_entries(), std::vector<fs::path>{"vorlent"});
}

TEST_F(ReplaceTest, MissingArchiveGivesItsOwnText) {
  ReplaceOutcome out = replace_and_restart_via_cmd(archive(), program_, [] {});
  EXPECT_FALSE(out.started);
  EXPECT_EQ(out.box, ReplaceBox::Error);
  EXPECT_EQ(out.text, kArchiveMissingText);
  // A link in the archive's place is not followed.
  write_file(root_ / "elsewhere.zip", "x");
  // The link's target exists, so a check that followed links would find an archive here.
  fs::create_symlink(root_ / "elsewhere.zip", archive());
  EXPECT_EQ(replace_and_restart_via_cmd(archive(), program_, [] {}).text, kArchiveMissingText);
}

TEST_F(ReplaceTest, UnwritableParentGivesAdministratorTextAndKeepsArchive) {
  testing::make_zip(archive(), {{"top.txt", "new"}});
  fs::permissions(parent_, fs::perms(0555));
  // Root passes the write check despite mode 0555, so only then is the immutable flag tried, which
  // binds root as well. For an ordinary user access fails and the flag is left alone.
  if (::access(parent_.c_str(), W_OK) == 0 && !set_immutable(parent_, true))
    GTEST_SKIP() << "cannot make a folder unwritable here";
  auto before = snapshot(program_);
  ReplaceOutcome out = replace_and_restart_via_cmd(archive(), program_, [] {});
  set_immutable(parent_, false);
  fs::permissions(parent_, fs::perms(0755));
  EXPECT_FALSE(out.started);
  EXPECT_EQ(out.box, ReplaceBox::Warning);
  EXPECT_EQ(out.text, kAdminRequiredText);
  EXPECT_TRUE(fs::exists(archive()));
  EXPECT_EQ(snapshot(program_), before);
}

}  // namespace
}  // namespace vorlent::desktop
