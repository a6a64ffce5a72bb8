/*
 * Answers speech-dispatcher's line protocol on a unix socket from one thread that runs a poll
 * loop. While it runs, the other threads leave the sockets to it: they set flags in the shared
 * State under its mutex, write a byte to the wake pipe and wait on the condition variable until
 * the loop has acted. Received bytes are gathered per client, cut into lines and given to one
 * handler, which answers by the mode and switches the client between commands and text. The loop
 * also ends texts by time, using the earliest end as its poll timeout.
 */
#include "support/ssip_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace vorlent::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx): for the bytes C3 A9 only
// C3 counts, which gives 1. Speaking time therefore follows characters, not bytes.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// send() may take only a part, hence the loop. MSG_NOSIGNAL makes a write to a closed connection
// an error instead of a SIGPIPE that would end the test process; the error is dropped, and run()
// finds the closed client when it reads.
void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Three lines, where a hyphen after the code means that more follow: event(702, 5, "END") gives
// "702-5", "702-1" and "702 END".
std::string event(int code, std::uint64_t id, const char* word) {
  const std::string c = std::to_string(code);
  return c + "-" + std::to_string(id) + "\r\n" + c + "-1\r\n" + c + " " + word + "\r\n";
}

// The daemon's answer to a voice setting; none for another command.
std::optional<int> voice_setting_code(const std::string& line) {
  static const std::pair<const char*, int> kCodes[] = {
      {"SET self LANGUAGE", 201}, {"SET self RATE", 203},           {"SET self PITCH", 204},
      {"SET self VOLUME", 218},   {"SET self SYNTHESIS_VOICE", 209}, {"SET self OUTPUT_MODULE", 216}};
  for (const auto& [start, code] : kCodes)
    if (line.rfind(start, 0) == 0) return code;
  return std::nullopt;
}

struct Client {
  int fd = -1;
  int number = 0;  // 1 for the first connection
  // Bytes that do not make a whole line yet; a command can arrive split over several reads.
  std::string in;
  bool in_speak = false;
  bool refuse = false;  // the text being received is refused at its end
  std::string data;
  std::string priority = "text";
  std::map<std::string, std::string> settings;
  // The text being "spoken": its id, its index in said, when it ends.
  std::optional<std::uint64_t> speaking;
  // An index and not a pointer, because said grows and may move its elements.
  std::size_t said_index = 0;
  Clock::time_point ends{};
};

}  // namespace

// Shared by the loop and the calling threads. Once the thread runs, all but the wake pipe is used
// under the mutex, which the loop gives up only around poll() and the draining of the pipe.
struct SsipStandIn::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Mode mode;
  int ms_per_char;
  int listener = -1;
  int filler = -1;  // a connection of its own that fills the backlog while busy
  Clock::time_point busy_until{};
  // Both ends are non-blocking: a writer never stalls on a full pipe, and the draining loop stops
  // when the pipe is empty.
  int wake[2] = {-1, -1};
  bool quit = false;
  bool want_listen = true;
  bool want_stop = false;
  std::vector<Client> clients;
  std::vector<Said> said;
  std::vector<std::string> commands;
  std::vector<std::string> refused_settings;  // the SET lines refused, by their start
  std::vector<int> refused;  // the connection of each text refused
  int connections = 0;
  std::uint64_t next_id = 1;
};

SsipStandIn::SsipStandIn(Mode mode, int ms_per_char)
    : folder_("ssip"), path_((folder_ / "speechd.sock").string()), state_(std::make_shared<State>()) {
  state_->mode = mode;
  state_->ms_per_char = ms_per_char;
  if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
  // No thread exists yet, so this only sets the flag and leaves a byte in the pipe; start()
  // returns at its joinable() test instead of waiting for a loop that is not running.
  start();
  thread_ = std::thread([this] { run(); });
  // Listening before the constructor returns: a client may connect at once.
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->listener >= 0; });
}

SsipStandIn::~SsipStandIn() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
  }
  (void)!write(state_->wake[1], "q", 1);
  // The descriptors are closed only after the join, since until then the loop may be polling or
  // reading them.
  thread_.join();
  for (auto& c : state_->clients) close(c.fd);
  if (state_->listener >= 0) close(state_->listener);
  if (state_->filler >= 0) close(state_->filler);
  close(state_->wake[0]);
  close(state_->wake[1]);
  unlink(path_.c_str());
}

// Takes effect at the next command or read. The exception is busy, which is looked at only as the
// socket is opened: set it before a start() that follows a stop().
void SsipStandIn::set_mode(Mode mode) {
  std::lock_guard lock(state_->mutex);
  state_->mode = mode;
}

void SsipStandIn::refuse_setting(const std::string& command_start) {
  std::lock_guard lock(state_->mutex);
  state_->refused_settings.push_back(command_start);
}

void SsipStandIn::stop() {
  {
    std::lock_guard lock(state_->mutex);
    // Both flags change under one lock: if want_listen stayed true, the loop would close the
    // socket and open a new one in the same pass.
    state_->want_stop = true;
    state_->want_listen = false;
  }
  (void)!write(state_->wake[1], "s", 1);
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->listener < 0 && state_->clients.empty(); });
}

// Does nothing when it already listens. After a stop() the records and the connection count go on,
// so the first client of the new run is not number 1 again if others came before.
void SsipStandIn::start() {
  {
    std::lock_guard lock(state_->mutex);
    state_->want_listen = true;
  }
  if (state_->wake[1] >= 0) (void)!write(state_->wake[1], "l", 1);
  if (!thread_.joinable()) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->listener >= 0; });
}

std::vector<SsipStandIn::Said> SsipStandIn::said() const {
  std::lock_guard lock(state_->mutex);
  return state_->said;
}

std::vector<std::string> SsipStandIn::texts() const {
  std::vector<std::string> out;
  for (const auto& s : said()) out.push_back(s.text);
  return out;
}

std::vector<std::string> SsipStandIn::commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->commands;
}

std::vector<int> SsipStandIn::refused() const {
  std::lock_guard lock(state_->mutex);
  return state_->refused;
}

int SsipStandIn::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

// Counts the texts taken in since construction, including those cancelled or still being spoken;
// refused ones do not count.
bool SsipStandIn::wait_texts(std::size_t n, int timeout_ms) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return state_->said.size() >= n; });
}

bool SsipStandIn::wait_connections(int n, int timeout_ms) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return state_->connections >= n; });
}

void SsipStandIn::run() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  auto close_client = [&](std::size_t i) {
    close(s.clients[i].fd);
    s.clients.erase(s.clients.begin() + static_cast<long>(i));
  };
  // One line of a client; false when the client is to go.
  auto handle = [&](Client& c, const std::string& line) -> bool {
    // Between SPEAK and a lone "." each line is text, even one that looks like a command.
    if (c.in_speak) {
      if (line != ".") {
        if (!c.data.empty()) c.data += "\n";
        // A sender doubles a dot that begins a line, so that it is not taken for the end; "..a"
        // becomes ".a" again.
        c.data += line.rfind("..", 0) == 0 ? line.substr(1) : line;
        return true;
      }
      c.in_speak = false;
      if (c.refuse) {
        c.refuse = false;
        c.data.clear();
        s.refused.push_back(c.number);
        s.changed.notify_all();
        send_all(c.fd, "501 ERR INVALID ENCODING\r\n");
        return true;
      }
      const std::uint64_t id = s.next_id++;
      // Counted before the text is moved into its record.
      const std::size_t chars = code_points(c.data);
      s.said.push_back({std::move(c.data), c.priority, false, c.settings, c.number});
      c.data.clear();
      s.changed.notify_all();
      send_all(c.fd, "225-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n");
      // Leaves speaking empty, so a later CANCEL is answered but sends no event and marks no text
      // as cancelled.
      if (s.mode == Mode::never_tell_end) return true;
      if (c.speaking) {
        // The daemon's queue: the new one ends the old, as a cut would.
        send_all(c.fd, event(703, *c.speaking, "CANCELED"));
        s.said[c.said_index].cancelled = true;
      }
      send_all(c.fd, event(701, id, "BEGIN"));
      c.speaking = id;
      c.said_index = s.said.size() - 1;
      // With 20 ms per character, 5 characters end after 100 ms. With 0 the text is due at once,
      // and the loop sends its END on the next pass. The product is taken in long long so that a
      // long text cannot overflow an int.
      c.ends = Clock::now() + std::chrono::milliseconds(static_cast<long long>(s.ms_per_char) *
                                                         static_cast<long long>(chars));
      return true;
    }
    // Recorded before any refusal, so commands() also holds the refused ones; the lines of a text
    // are not in it.
    s.commands.push_back(line);
    s.changed.notify_all();
    if (line == "SPEAK") {
      if (s.mode == Mode::drop_connection) return false;
      if (s.mode == Mode::refuse_texts) {
        send_all(c.fd, "401 ERR NOT ALLOWED\r\n");
        return true;
      }
      if ((s.mode == Mode::refuse_first_connection && c.number == 1) ||
          (s.mode == Mode::refuse_first_two_connections && c.number <= 2)) {
        // Takes the text in, and then refuses it.
        send_all(c.fd, "230 OK RECEIVING DATA\r\n");
        c.in_speak = true;
        c.refuse = true;
        return true;
      }
      c.in_speak = true;
      send_all(c.fd, "230 OK RECEIVING DATA\r\n");
    } else if (line.rfind("SET self CLIENT_NAME", 0) == 0) {
      send_all(c.fd, "208 OK CLIENT NAME SET\r\n");
    } else if (line.rfind("SET self NOTIFICATION", 0) == 0) {
      send_all(c.fd, "218 OK NOTIFICATION SET\r\n");
    } else if (line.rfind("SET self PRIORITY ", 0) == 0) {
      // 18 is the length of "SET self PRIORITY ". The value holds for each later text of this
      // connection until it is set again.
      c.priority = line.substr(18);
      send_all(c.fd, "202 OK PRIORITY SET\r\n");
    } else if (line == "CANCEL all" && s.mode == Mode::refuse_cut_all) {
      // This case must come before the general CANCEL one, which would match by its prefix. The
      // text being spoken goes on.
      send_all(c.fd, "401 ERR NOT ALLOWED\r\n");
    } else if (std::any_of(s.refused_settings.begin(), s.refused_settings.end(),
                           [&](const std::string& r) { return line.rfind(r, 0) == 0; })) {
      // Tested ahead of the voice settings, so a refused value is not stored and later texts keep
      // the one set before.
      send_all(c.fd, "410 ERR INVALID PARAMETER\r\n");
    } else if (auto code = voice_setting_code(line)) {
      // "SET self RATE 20": RATE -> 20.
      const auto name_end = line.find(' ', 9);
      // Names begin at index 9, after "SET self ". In "SET self RATE 20" the space is at 13, so
      // the name is 4 characters long; "SET self RATE" has no space from 9 on and lacks its value.
      if (name_end == std::string::npos) {
        send_all(c.fd, "510 ERR MISSING PARAMETER\r\n");
      } else {
        c.settings[line.substr(9, name_end - 9)] = line.substr(name_end + 1);
        send_all(c.fd, std::to_string(*code) + " OK SET\r\n");
      }
    } else if (line.rfind("CANCEL", 0) == 0) {
      send_all(c.fd, "210 OK CANCELED\r\n");
      if (c.speaking) {
        send_all(c.fd, event(703, *c.speaking, "CANCELED"));
        s.said[c.said_index].cancelled = true;
        c.speaking.reset();
      }
    } else if (line == "QUIT") {
      send_all(c.fd, "231 HAPPY HACKING\r\n");
      return false;
    } else {
      send_all(c.fd, "300 ERR UNKNOWN COMMAND\r\n");
    }
    return true;
  };

  while (!s.quit) {
    // Stop is handled before listen, so when both are asked for, the old socket is closed and a
    // new one opened in one pass.
    if (s.want_stop) {
      while (!s.clients.empty()) close_client(0);
      if (s.listener >= 0) close(s.listener);
      s.listener = -1;
      if (s.filler >= 0) close(s.filler);
      s.filler = -1;
      unlink(path_.c_str());
      s.want_stop = false;
      s.changed.notify_all();
    }
    if (s.want_listen && s.listener < 0) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // addr is zeroed and its last byte is never written, so the path stays terminated even if it
      // had to be cut.
      std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
      // bind() fails on a path that exists, even when nobody listens there any more.
      unlink(path_.c_str());
      const bool busy = s.mode == Mode::busy;
      if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          listen(fd, busy ? 0 : 16) == 0) {
        s.listener = fd;
        if (busy) {
          // A backlog of none holds one connection: its own, queued.
          s.filler = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
          if (s.filler >= 0) (void)!connect(s.filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
          s.busy_until = Clock::now() + std::chrono::seconds(1);
        }
      } else if (fd >= 0) {
        close(fd);
      }
      // Also told on failure: listener is then still -1, the waiting callers go on waiting, and a
      // later pass tries again.
      s.changed.notify_all();
    }
    // Texts whose time has come end.
    int timeout = -1;
    const auto now = Clock::now();
    for (auto& c : s.clients) {
      if (!c.speaking) continue;
      if (c.ends <= now) {
        send_all(c.fd, event(702, *c.speaking, "END"));
        c.speaking.reset();
        continue;
      }
      // The cast rounds down, so 1 is added: 0.4 ms left gives 0 + 1 = 1. A timeout of 0 would
      // make the loop spin until the text is due.
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(c.ends - now).count()) + 1;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    const bool taking = s.filler < 0 || Clock::now() >= s.busy_until;
    if (!taking) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(s.busy_until - Clock::now()).count()) + 1;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    // The order is the wake pipe, the listener if it is polled, then the clients; the code after
    // poll() relies on it.
    std::vector<pollfd> fds{{s.wake[0], POLLIN, 0}};
    // While busy the filler waits in the backlog, so a polled listener would be ready all the time
    // and poll() would return at once, over and over.
    if (s.listener >= 0 && taking) fds.push_back({s.listener, POLLIN, 0});
    for (auto& c : s.clients) fds.push_back({c.fd, POLLIN, 0});
    // Without this, no caller could read a record or set a flag during a poll() that may have no
    // timeout.
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout);
    char drain[64];
    // No request is lost here: callers set their flag before they write the byte, and the flags
    // are read again after the drain.
    while (read(s.wake[0], drain, sizeof drain) > 0) {
    }
    lock.lock();
    std::size_t at = 1;
    if (s.listener >= 0 && at < fds.size() && fds[at].fd == s.listener) {
      if (fds[at].revents & POLLIN) {
        int fd = accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 && s.filler >= 0) {
          // Its own connection, queued first: no client's.
          close(fd);
          close(s.filler);
          // From now on the listener is polled without delay, and the next accepted connection is
          // a client's and is counted.
          s.filler = -1;
        } else if (fd >= 0) {
          Client c;
          c.fd = fd;
          c.number = ++s.connections;
          s.clients.push_back(std::move(c));
          s.changed.notify_all();
        }
      }
      ++at;
    }
    // Both lists have the same order, since clients are added at the end and erasing keeps the
    // order, so one walk forward pairs them.
    for (std::size_t i = 0; at < fds.size(); ++at) {
      // Clients accepted just now have no entry in fds.
      while (i < s.clients.size() && s.clients[i].fd != fds[at].fd) ++i;
      if (i >= s.clients.size()) break;
      if (!(fds[at].revents & (POLLIN | POLLHUP | POLLERR))) {
        ++i;
        continue;
      }
      char buf[4096];
      const ssize_t n = recv(s.clients[i].fd, buf, sizeof buf, 0);
      // 0 means that the client closed, less than 0 an error. A hang-up also comes through recv(),
      // so bytes sent before it are still handled.
      if (n <= 0) {
        // i stays as it is, because the erase moves the next client into this place.
        close_client(i);
        continue;
      }
      // The bytes are read and dropped, so the client can go on writing, and its commands are not
      // recorded.
      if (s.mode == Mode::never_answer) {
        ++i;
        continue;
      }
      Client& c = s.clients[i];
      c.in.append(buf, static_cast<std::size_t>(n));
      bool keep = true;
      // One read may hold several lines and a part of one: "SPEAK\r\nHel" handles "SPEAK" and
      // leaves "Hel" for the next read. After QUIT or a dropped connection the remaining lines are
      // not looked at.
      for (std::size_t nl; keep && (nl = c.in.find('\n')) != std::string::npos;) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        keep = handle(c, line);
      }
      if (!keep) {
        close_client(i);
        continue;
      }
      ++i;
    }
  }
}

}  // namespace vorlent::testing
