#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/log.h"
#include "platform/reader_voice_watch.h"

namespace vorlent::platform {

namespace {

// What /proc tells of a process is small; a bound keeps a hostile one small too.
constexpr std::size_t kMaxProcFileBytes = 256 * 1024;
constexpr std::size_t kMaxRefusalsLogged = 32;

// A file opened for reading without waiting on it: a FIFO or a device put
// where a file was expected never holds the speech thread. What it is comes
// from the descriptor, so nothing swapped in after a look is read.
class OpenedFile {
 public:
  explicit OpenedFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
    if (fd_ < 0) {
      error_ = errno;
    } else if (::fstat(fd_, &status_) != 0) {
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int error() const { return error_; }  // errno of the failed open
  const struct stat& status() const { return status_; }
  bool regular() const { return is_open() && S_ISREG(status_.st_mode); }

  // At most `cap` bytes; `*whole` says the file ended within the cap. No
  // value when a read failed (errno says why).
  std::optional<std::string> read(std::size_t cap, bool* whole) {
    std::string out;
    char buffer[8192];
    bool ended = false;
    while (out.size() <= cap) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) {
        ended = true;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    if (out.size() > cap) {
      out.resize(cap);
      ended = false;
    }
    if (whole) *whole = ended;
    return out;
  }

 private:
  int fd_;
  int error_ = 0;
  struct stat status_{};
};

// Reads at most `cap` bytes of the regular file `path`; no value when it
// cannot be opened or is no regular file. `*whole` says the file ended
// within the cap.
std::optional<std::string> read_capped(const std::string& path, std::size_t cap, bool* whole = nullptr) {
  OpenedFile file(path);
  if (!file.regular()) return std::nullopt;
  return file.read(cap, whole);
}

std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto end = bytes.find('\0', at);
    out.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

std::map<std::string, std::string> environment_of(const std::string& bytes) {
  std::map<std::string, std::string> out;
  for (const auto& entry : split_nul(bytes)) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

// The start time in /proc/PID/stat (its 22nd field; the name before may hold blanks).
unsigned long long start_time(const std::string& stat) {
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    if (field == 22) return std::strtoull(stat.c_str() + at, nullptr, 10);
    while (at < stat.size() && stat[at] != ' ') ++at;
  }
  return 0;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::optional<OrcaProcess> find_orca(const std::string& display, const std::string& wayland_display) {
  DIR* proc = opendir("/proc");
  if (!proc) return std::nullopt;
  const uid_t me = getuid();
  const std::string ours = display_name(display);
  std::optional<OrcaProcess> found;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    const auto comm = read_capped(dir + "/comm", 64);
    if (!comm || *comm != "orca\n") continue;
    const auto environ_bytes = read_capped(dir + "/environ", kMaxProcFileBytes);
    if (!environ_bytes) continue;
    const auto env = environment_of(*environ_bytes);
    const auto lookup = [&env](const std::string& name) {
      const auto it = env.find(name);
      return it == env.end() ? std::string() : it->second;
    };
    const std::string theirs = display_name(lookup("DISPLAY"));
    if (theirs != ours || (ours.empty() && lookup("WAYLAND_DISPLAY") != wayland_display)) continue;
    OrcaProcess orca;
    orca.pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
    orca.started = start_time(read_capped(dir + "/stat", 4096).value_or(""));
    if (found && found->started >= orca.started) continue;
    char cwd[PATH_MAX];
    const ssize_t n = readlink((dir + "/cwd").c_str(), cwd, sizeof cwd - 1);
    const std::string working = n > 0 ? std::string(cwd, static_cast<std::size_t>(n)) : std::string();
    const auto command_line = parse_orca_command_line(split_nul(read_capped(dir + "/cmdline", kMaxProcFileBytes).value_or("")));
    orca.prefs_dir = orca_prefs_dir(command_line, lookup, working);
    orca.profile = command_line.profile;
    orca.locale = locale_language(lookup);
    orca.message_locales = message_locales(lookup);
    found = std::move(orca);
  }
  closedir(proc);
  return found;
}

ReaderVoiceWatch::ReaderVoiceWatch()
    : display_(env_or_empty("DISPLAY")), wayland_display_(env_or_empty("WAYLAND_DISPLAY")) {}

const SpeechVoice& ReaderVoiceWatch::voice(Clock::time_point now) {
  if (!looked_ || now >= next_look_) {
    look();
    looked_ = true;
    next_look_ = Clock::now() + kInterval;
  }
  return voice_;
}

void ReaderVoiceWatch::look() {
  const auto orca = find_orca(display_, wayland_display_);
  if (!orca) {
    if (orca_pid_) log_info("speech: Orca has ended; the program's texts go in the speech service's voice");
    orca_pid_.reset();
    settings_state_.reset();
    voice_ = SpeechVoice{};
    return;
  }
  const bool same_orca = orca_pid_ == orca->pid && orca_started_ == orca->started;
  const std::string path = orca->prefs_dir.empty() ? std::string() : orca->prefs_dir + "/user-settings.conf";
  std::optional<OpenedFile> file;
  struct stat st{};
  std::optional<FileState> state;
  if (!path.empty()) {
    file.emplace(path);
    // One that is there but cannot be opened has a state too, so that its
    // fault is told once.
    if (file->is_open()) st = file->status();
    if (file->is_open() || stat(path.c_str(), &st) == 0)
      state = FileState{st.st_dev, st.st_ino, st.st_size,
                        static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  if (same_orca && path == settings_path_ && state == settings_state_) return;

  std::optional<OrcaVoice> voice;
  std::string error;
  if (path.empty()) {
    error = "Orca's settings folder is not known";
  } else if (!state) {
    // Orca without a settings file speaks in its defaults.
    voice = OrcaVoice{};
  } else if (!file->is_open()) {
    error = std::strerror(file->error());
  } else if (!file->regular()) {
    error = "not a file";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxReaderSettingsBytes) {
    error = "larger than " + std::to_string(kMaxReaderSettingsBytes) + " bytes";
  } else {
    bool whole = false;
    const auto text = file->read(kMaxReaderSettingsBytes, &whole);
    if (!text)
      error = std::strerror(errno);
    else if (!whole)
      error = "larger than " + std::to_string(kMaxReaderSettingsBytes) + " bytes";
    else
      voice = parse_orca_settings(*text, orca->profile, &error);
  }
  if (!voice && state && same_orca && file->regular()) {
    // Orca writes the file in place: one changed a moment ago may be half
    // written. The voice stays until the next look sees it whole. A file
    // stamped in the future is no fresher for it: its fault counts at once.
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const long long now_ns = static_cast<long long>(wall.tv_sec) * 1'000'000'000 + wall.tv_nsec;
    const long long age_ns = now_ns - state->modified_ns;
    if (age_ns >= 0 && age_ns < 2'000'000'000LL) return;
  }
  orca_pid_ = orca->pid;
  orca_started_ = orca->started;
  settings_path_ = path;
  settings_state_ = state;
  if (!voice) {
    const std::string key = path + "#" + std::to_string(state ? state->modified_ns : 0);
    if (bad_logged_ != key)
      log_warning("speech: Orca's settings " + (path.empty() ? std::string() : "in " + path + " ") +
                  "cannot be used (" + error + "); the program's texts go in the speech service's voice");
    bad_logged_ = key;
  }
  voice_ = voice_for_texts(voice, orca->locale,
                           voice && !voice->family_name.empty() ? default_voice_name(*orca) : std::string());
}

std::string ReaderVoiceWatch::default_voice_name(const OrcaProcess& orca) {
  if (orca.message_locales == catalogue_locales_) return default_voice_;
  catalogue_locales_ = orca.message_locales;
  default_voice_.clear();
  for (const auto& locale : orca.message_locales) {
    // Orca's messages are in this system's catalogue, where Orca looks.
    bool whole = false;
    const auto mo = read_capped("/usr/share/locale/" + locale + "/LC_MESSAGES/orca.mo", kMaxCatalogBytes, &whole);
    if (!mo) continue;
    if (whole) default_voice_ = catalog_translation(*mo, kDefaultVoiceFormat).value_or("");
    break;
  }
  return default_voice_;
}

bool ConnectionVoice::before_text(SsipConnection& connection, Clock::duration bound, std::string* error) {
  const SpeechVoice wanted = watch_.voice(Clock::now());
  const auto deadline = Clock::now() + bound;
  if (connection.session() != session_) sent_.reset();
  if (sent_ && *sent_ == wanted) return true;
  if (!logged_ || *logged_ != wanted) log_info("speech: the program's texts go in " + describe(wanted));
  logged_ = wanted;
  if (sent_ && needs_fresh_connection(*sent_, wanted)) {
    if (!connection.reopen(deadline - Clock::now(), error)) return false;
  }
  std::vector<std::string> refused;
  if (!connection.set_lines(voice_commands(wanted), deadline - Clock::now(), &refused, error)) return false;
  for (const auto& line : refused) {
    if (refusals_logged_.count(line) || refusals_logged_.size() >= kMaxRefusalsLogged) continue;
    refusals_logged_.insert(line);
    log_warning("speech: speech-dispatcher refused \"" + line + "\"; the program's texts go without it");
  }
  session_ = connection.session();
  sent_ = wanted;
  return true;
}

}  // namespace vorlent::platform
