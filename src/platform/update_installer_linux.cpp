/*
 * Installs an unpacked update by building a complete new program folder next to the current one
 * and exchanging the two. extract_and_replace_directories drives the steps in a fixed order: it
 * probes for write access, has plan_archive accept every entry, copies the current tree to a
 * staging folder, lays the archive over it, exchanges the folders and starts the program. Up to
 * the exchange, a failure only costs the staging folder; after it, the same exchange is run again
 * to go back. What the staging path holds therefore depends on the step: the new tree before the
 * exchange, the old one after it.
 */
#include "platform/update_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include "common/log.h"

extern char** environ;

namespace vorlent::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBytes = 64 * 1024;

// Reads errno, so it has to be used right after the call that failed, before another call can
// change the value.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sole owner of a file descriptor, with -1 standing for none. A move leaves -1 in the source, so a
// descriptor is closed once, and early returns in the functions below need no close of their own.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it, for when something else has become its owner.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// write may take fewer bytes than it was given, so the loop advances by what was accepted until
// nothing is left. An interrupted call is repeated; any other error returns false with errno still
// set for the caller's message.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates and removes a real file, since permission bits alone would not reveal a read-only mount.
// O_EXCL makes the probe fail rather than touch a file that already has the random name.
bool can_write(const fs::path& dir) {
  std::random_device rd;
  auto file = dir / (".write_test_" + std::to_string(rd()) + ".tmp");
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, "test", 4);
  // The close stands before the && so that it runs even after a failed write; the unlink below is
  // ordered the same way, so the probe file is removed in either case.
  ok = ::close(fd) == 0 && ok;
  return ::unlink(file.c_str()) == 0 && ok;
}

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The copy of the running program's folder that the archive is laid over.
// Links are copied as links, never followed; sockets and the like are left.
void copy_tree(const fs::path& from, const fs::path& to, const fs::path& skip_top) {
  // The iterator does not descend into linked folders by default, so a link to a parent folder
  // cannot make the walk endless. It yields a folder before its content, which is why the target
  // folder exists when its files are copied.
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
       ++it) {
    // Lexical: fs::relative would resolve a link to what it points at.
    const fs::path rel = it->path().lexically_relative(from);
    // Only a top-level name can match; a file of the same name deeper down is copied. An empty
    // skip_top matches nothing.
    if (it.depth() == 0 && rel == skip_top) continue;
    const fs::path dest = to / rel;
    fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      // The link text is taken over unchanged. The staging folder is a sibling of the program
      // folder, so relative targets resolve from the same depth.
      fs::copy_symlink(it->path(), dest);
    } else if (fs::is_directory(st)) {
      fs::create_directory(dest);
      // The owner bits are added because the walk goes on to create files in this folder, which a
      // copied read-only mode such as 0555 would forbid.
      fs::permissions(dest, st.permissions() | fs::perms::owner_all);
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(it->path(), dest);
    } else {
      log_warning("update: left out a special file of the program folder: " + rel.string());
    }
  }
}

// Opens (creating where missing) each folder of `components` below `root`,
// never following a link.
Fd open_folder_chain(int root, const std::vector<std::string>& components, std::size_t count,
                     std::string* error) {
  // Working on a duplicate leaves the caller's root open. With a count of 0, as for a top-level
  // file, the duplicate itself is the result.
  Fd current(::dup(root));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    // Folders the archive implies without an entry of their own get the
    // usual mode (less the umask); an entry of its own sets its mode later.
    if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
      *error = errno_text("cannot create folder " + components[i]);
      return Fd();
    }
    // mkdirat also reports EEXIST for a file or link of that name; O_DIRECTORY and O_NOFOLLOW make
    // the open fail for those, so the chain stays below root.
    Fd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      *error = errno_text("cannot open folder " + components[i]);
      return Fd();
    }
    // The move closes the parent, so however deep the path is, no more than two descriptors of the
    // chain are open at a time.
    current = std::move(next);
  }
  return current;
}

// Writes one planned entry below root. The entry must have passed check_archive_entry, which
// guarantees at least one component; size() - 1 and back() below rely on that.
bool unpack_entry(zip_t* za, int root, const ArchiveEntry& entry, std::string* error) {
  std::string path;
  for (const auto& c : entry.components) path += (path.empty() ? "" : "/") + c;
  if (entry.folder) {
    Fd dir = open_folder_chain(root, entry.components, entry.components.size(), error);
    if (dir.get() < 0) return false;
    // fchmod sets the exact mode, without the umask. Later entries may still go into this folder,
    // which works because the plan gives folders full owner access.
    if (::fchmod(dir.get(), entry.mode) != 0) {
      *error = errno_text("cannot set the mode of " + path);
      return false;
    }
    return true;
  }
  Fd dir = open_folder_chain(root, entry.components, entry.components.size() - 1, error);
  if (dir.get() < 0) return false;
  const char* leaf = entry.components.back().c_str();
  // O_EXCL ensures a new file is written, never an existing one or a link's target. It stays at
  // 0600 until its content is complete and gets its planned mode last.
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Fd out(::openat(dir.get(), leaf, flags, 0600));
  if (out.get() < 0 && errno == EEXIST) {
    // A second entry of the same name: the later one wins, as in any unzip.
    if (::unlinkat(dir.get(), leaf, 0) == 0) out = Fd(::openat(dir.get(), leaf, flags, 0600));
  }
  if (out.get() < 0) {
    *error = errno_text("cannot create " + path);
    return false;
  }
  zip_file_t* zf = zip_fopen_index(za, entry.index, 0);
  if (!zf) {
    *error = "cannot read " + path + " from the archive: " + zip_strerror(za);
    return false;
  }
  std::vector<char> buf(kCopyBytes);
  std::uint64_t written = 0;
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) {
      *error = "broken entry " + path + ": " + zip_file_strerror(zf);
      ok = false;
      break;
    }
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    // Tested before the chunk is written, so no entry puts more on disk than the size plan_archive
    // counted towards its limit. With a size of 100000 and full reads, chunks of 65536 and 34464
    // bytes pass and one further byte ends the loop.
    if (written > entry.size) {
      *error = "entry " + path + " is longer than the archive says";
      ok = false;
      break;
    }
    if (!write_all(out.get(), buf.data(), static_cast<std::size_t>(n))) {
      *error = errno_text("cannot write " + path);
      ok = false;
      break;
    }
  }
  // The loop leaves by break and not by return, so the entry is closed on failure too. The ok
  // tests that follow keep the first error message from being overwritten.
  int close_rc = zip_fclose(zf);
  if (ok && close_rc != 0) {
    *error = "broken entry " + path + " (checksum)";
    ok = false;
  }
  if (ok && written != entry.size) {
    *error = "entry " + path + " is shorter than the archive says";
    ok = false;
  }
  if (ok && ::fchmod(out.get(), entry.mode) != 0) {
    *error = errno_text("cannot set the mode of " + path);
    ok = false;
  }
  return ok;
}

// Lays the archive over the staging copy.
bool lay_over(zip_t* za, const std::vector<ArchiveEntry>& plan, const fs::path& staging,
              std::string* error) {
  // Each top-level name is cleared once, before any entry is unpacked: lib/a and lib/b clear lib a
  // single time. Clearing during unpacking could delete files just written.
  std::set<std::string> replaced;
  for (const auto& entry : plan) {
    const std::string& top = entry.components.front();
    if (!replaced.insert(top).second) continue;
    // A top-level folder replaces the old one whole; a top-level file
    // overwrites whatever had its name.
    std::error_code ec;
    fs::remove_all(staging / top, ec);
    if (ec) {
      *error = "cannot clear " + top + ": " + ec.message();
      return false;
    }
  }
  Fd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) {
    *error = errno_text("cannot open the staging folder");
    return false;
  }
  for (const auto& entry : plan)
    if (!unpack_entry(za, root.get(), entry, error)) return false;
  // Flushes the new tree before it takes the program folder's place. A failure is only logged, as
  // the files themselves were written without error.
  if (::syncfs(root.get()) != 0) log_warning(errno_text("update: syncfs failed"));
  return true;
}

// Both paths must exist and lie on one filesystem. The exchange is atomic, so the program path
// never goes missing, and calling it a second time restores the first state.
bool exchange(const fs::path& a, const fs::path& b, std::string* error) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    *error = errno_text("cannot swap the program folder");
    return false;
  }
  return true;
}

int start_program(const fs::path& dir, const std::string& exe_name, std::string* error) {
  const fs::path exe = dir / exe_name;
  if (::access(exe.c_str(), X_OK) != 0) {
    *error = errno_text("cannot start " + exe.string());
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sets the working folder in the child only; this process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string arg0 = exe.string();
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = "cannot start " + exe.string() + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

// For /opt/app the template is /opt/.app.update-XXXXXX, whose last six characters mkdtemp replaces
// in place. Staying in the same parent folder is what lets the later exchange work as a rename. An
// empty path reports failure.
fs::path make_staging(const fs::path& program_dir, std::string* error) {
  std::string tmpl =
      (program_dir.parent_path() / ("." + program_dir.filename().string() + ".update-XXXXXX"))
          .string();
  if (!::mkdtemp(tmpl.data())) {
    *error = errno_text("cannot create the staging folder");
    return {};
  }
  return tmpl;
}

}  // namespace

ArchiveEntry check_archive_entry(std::string_view name, bool has_unix_mode,
                                 std::uint32_t unix_mode) {
  ArchiveEntry e;
  // Clears the components as well, so a refused entry carries no path that could be used by
  // mistake.
  auto refuse = [&e](std::string why) {
    e.problem = std::move(why);
    e.components.clear();
    return e;
  };
  if (name.empty()) return refuse("empty entry name");
  if (name.size() > kMaxEntryNameBytes) return refuse("entry name too long");
  if (name.find('\0') != std::string_view::npos) return refuse("entry name holds a NUL");
  if (name.find('\\') != std::string_view::npos) return refuse("entry name holds a backslash");
  if (name.front() == '/') return refuse("absolute entry name");
  std::size_t start = 0;
  // start may equal the size after a trailing slash: for "a/" the second round begins at 2, sees
  // an empty piece and ends. Empty and "." pieces are dropped, so "a//./b/" gives a and b.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view piece =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "..") return refuse("entry name leaves the folder");
    if (!piece.empty() && piece != ".") {
      if (piece.size() > 255) return refuse("entry name part too long");
      e.components.emplace_back(piece);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (e.components.empty()) return refuse("entry names no file");
  if (e.components.size() > kMaxEntryDepth) return refuse("entry nested too deep");

  bool trailing_slash = name.back() == '/';
  std::uint32_t type = unix_mode & S_IFMT;
  // A Unix mode without type bits is treated as no mode at all: the trailing slash then decides
  // between file and folder, and default permissions apply.
  if (has_unix_mode && type != 0) {
    if (S_ISLNK(unix_mode)) return refuse("symbolic link entry");
    if (S_ISDIR(unix_mode)) {
      e.folder = true;
    } else if (S_ISREG(unix_mode)) {
      if (trailing_slash) return refuse("file entry named as a folder");
    } else {
      return refuse("entry is neither file nor folder");
    }
  } else {
    e.folder = trailing_slash;
    has_unix_mode = false;
  }
  // For example, 0100777 becomes 0775 and 0104755 becomes 0755.
  unsigned perms = has_unix_mode ? (unix_mode & 0777u) & ~static_cast<unsigned>(S_IWOTH)
                                 : (e.folder ? 0755u : 0644u);
  // Without owner access, entries inside the folder could not be created after its mode is set;
  // 0555 becomes 0755.
  if (e.folder) perms |= S_IRWXU;
  e.mode = perms;
  return e;
}

std::optional<std::vector<ArchiveEntry>> plan_archive(zip_t* za, std::string* error) {
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || count > kMaxArchiveEntries) {
    *error = "the archive holds too many entries";
    return std::nullopt;
  }
  std::vector<ArchiveEntry> plan;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name ||
        !(st.valid & ZIP_STAT_SIZE)) {
      *error = "unreadable archive entry " + std::to_string(i);
      return std::nullopt;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) != 0) {
      *error = "unreadable archive entry " + std::to_string(i);
      return std::nullopt;
    }
    bool has_unix_mode = opsys == ZIP_OPSYS_UNIX;
    // For Unix entries the upper 16 bits of the attributes are the file mode: 0x81ED0000 gives
    // 0x81ED, which is 0100755.
    ArchiveEntry e = check_archive_entry(st.name, has_unix_mode, attributes >> 16);
    if (!e.problem.empty()) {
      *error = e.problem + ": " + std::string(st.name);
      return std::nullopt;
    }
    e.index = static_cast<std::uint64_t>(i);
    e.size = e.folder ? 0 : st.size;
    total += e.size;
    if (total > kMaxUnpackedBytes) {
      *error = "the archive unpacks to more than the limit";
      return std::nullopt;
    }
    plan.push_back(std::move(e));
  }
  return plan;
}

UpdateInstallResult extract_and_replace_directories(const UpdateInstallRequest& request) {
  UpdateInstallResult result;
  auto fail = [&result](UpdateInstallStatus status, std::string error) {
    result.status = status;
    result.error = std::move(error);
    log_warning("update replacement failed: " + result.error);
    return result;
  };
  fs::path program_dir = request.program_dir.lexically_normal();
  // A trailing slash leaves the last part empty. Without this step, parent_path() of "/opt/app/"
  // would be the program folder itself and staging would land inside it.
  if (program_dir.filename().empty()) program_dir = program_dir.parent_path();
  struct stat st;
  if (::lstat(request.archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(UpdateInstallStatus::ArchiveMissing, "no update archive");
  // The parent needs write access too, because the staging folder is created there and the
  // exchange changes its entries.
  if (!can_write(program_dir) || !can_write(program_dir.parent_path()))
    return fail(UpdateInstallStatus::NotWritable, "the program folder cannot be written");

  Fd archive_fd(::open(request.archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (archive_fd.get() < 0)
    return fail(UpdateInstallStatus::ArchiveMissing, errno_text("cannot open the archive"));
  int zip_err = 0;
  zip_t* za = zip_fdopen(archive_fd.get(), ZIP_CHECKCONS, &zip_err);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, zip_err);
    std::string text = "the archive cannot be opened: " + zip_error_text(&ze);
    zip_error_fini(&ze);
    return fail(UpdateInstallStatus::Failed, text);
  }
  archive_fd.release();  // libzip owns it now
  // zip_discard closes the archive without writing to it, on each early return below.
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip_guard(za, &zip_discard);

  std::string error;
  auto plan = plan_archive(za, &error);
  if (!plan) return fail(UpdateInstallStatus::Failed, "the archive was refused: " + error);
  // Without this an archive with no entries would swap in a mere copy and report a successful
  // update.
  if (plan->empty()) return fail(UpdateInstallStatus::Failed, "the archive is empty");

  fs::path staging = make_staging(program_dir, &error);
  if (staging.empty()) return fail(UpdateInstallStatus::Failed, error);
  // Removes whatever sits at the staging path at that moment, so where it is called decides which
  // tree is lost.
  auto drop_staging = [&staging] {
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (ec) log_warning("update: cannot remove " + staging.string() + ": " + ec.message());
  };
  try {
    fs::path skip = request.archive.parent_path() == program_dir ? request.archive.filename()
                                                                   : fs::path();
    copy_tree(program_dir, staging, skip);
    // mkdtemp creates the folder with mode 0700; without this the program folder would have that
    // mode after the exchange.
    fs::permissions(staging, fs::status(program_dir).permissions());
  } catch (const std::exception& e) {
    drop_staging();
    return fail(UpdateInstallStatus::Failed, std::string("cannot copy the program folder: ") +
                                                 e.what());
  }
  if (!lay_over(za, *plan, staging, &error)) {
    drop_staging();
    return fail(UpdateInstallStatus::Failed, error);
  }
  zip_guard.reset();

  // From here the program folder holds the new version; the old one sits at
  // the staging path until the new program runs.
  if (!exchange(staging, program_dir, &error)) {
    drop_staging();
    return fail(UpdateInstallStatus::Failed, error);
  }
  if (request.before_start) request.before_start();
  int pid = start_program(program_dir, request.exe_name, &error);
  if (pid < 0) {
    std::string back;
    // On success the old version is back in place and the staging path holds the new tree again,
    // which is then dropped.
    if (!exchange(staging, program_dir, &back)) {
      // The new tree stays in place; the old one is kept beside it.
      return fail(UpdateInstallStatus::Failed, error + "; " + back + " (old version kept in " +
                                                   staging.string() + ")");
    }
    drop_staging();
    return fail(UpdateInstallStatus::Failed, error);
  }
  // The old tree is deleted only now that the new program has started. If that fails it is logged,
  // and the status is still Started.
  drop_staging();
  result.status = UpdateInstallStatus::Started;
  result.pid = pid;
  log_info("update installed; new program started as process " + std::to_string(pid));
  return result;
}

}  // namespace vorlent::platform
