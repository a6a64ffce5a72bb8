/*
 * Speaks the service's protocol over a non-blocking socket, with poll() as the only place that
 * waits. Each public call that waits turns its bound into one deadline, and all its steps share
 * it. A command goes out through write_all(), and wait_reply() reads until its answer comes,
 * setting aside in events_ the events that arrive before it; read_events() hands those out later.
 * open() must succeed before anything else is sent, and close() drops all that belonged to the old
 * stream.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <libspeechd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ssip_connection.h"

namespace vorlent::platform {

namespace {

using Clock = SsipConnection::Clock;

int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Less than a whole millisecond counts as none, so the callers take it as a timeout. The cap
  // keeps the value within an int.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool fail(std::string* error, std::string text) {
  // The fixed false lets a caller report and return in one statement; `error` may be null.
  if (error) *error = std::move(text);
  return false;
}

// Reads errno, so it must come before any call that may change it, such as close().
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The daemon takes letters, digits, dashes and underscores in a client name.
// The name is only a label, so the user database is not asked: its look-up
// may wait on a network service without a bound.
std::string user_name() {
  std::string name;
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  // "jo.do" becomes "jo_do". A colon left in would add a field to the client name, and a blank or
  // line end would break up the command.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return name.empty() ? "user" : name;
}

// A moment before the next try, cut short by the stop signal; false when
// the bound or the signal leaves no time for one.
bool pause_before_retry(int stop_fd, Clock::time_point deadline, std::string* error) {
  const int left = ms_left(deadline);
  if (left == 0) return fail(error, "the speech service took no connection in time");
  pollfd stop{stop_fd, POLLIN, 0};
  // Without a stop descriptor the count is 0 and poll() is a plain sleep of at most 20 ms.
  if (::poll(&stop, stop_fd >= 0 ? 1 : 0, std::min(left, 20)) > 0) return fail(error, "the program ends");
  return true;
}

const char* priority_word(SpeechPriority p) {
  switch (p) {
    case SpeechPriority::important: return "important";
    case SpeechPriority::text: return "text";
    case SpeechPriority::message: break;
  }
  return "message";
}

}  // namespace

std::string SpeechAddress::describe() const {
  if (!unix_socket.empty()) return "unix_socket:" + unix_socket;
  return "inet_socket:" + host + ":" + std::to_string(port);
}

std::optional<SpeechAddress> default_speech_address(std::string* error) {
  char* why = nullptr;
  SPDConnectionAddress* a = spd_get_default_address(&why);
  if (!a) {
    fail(error, why ? why : "no address of the speech service");
    // The library allocates the message and the caller frees it, on both paths; free() takes null.
    free(why);
    return std::nullopt;
  }
  free(why);
  SpeechAddress out;
  out.is_default = std::getenv("SPEECHD_ADDRESS") == nullptr;
  bool known = true;
  if (a->method == SPD_METHOD_UNIX_SOCKET && a->unix_socket_name) {
    out.unix_socket = a->unix_socket_name;
  } else if (a->method == SPD_METHOD_INET_SOCKET && a->inet_socket_host) {
    out.host = a->inet_socket_host;
    out.port = a->inet_socket_port;
  } else {
    known = false;
  }
  // The strings were copied into `out` above, so the library's structure can go before the checks.
  SPDConnectionAddress__free(a);
  if (!known) {
    fail(error, "the speech service's address is of a kind not supported");
    return std::nullopt;
  }
  return out;
}

std::optional<SpeechAddress> parse_speech_address(const std::string& text) {
  SpeechAddress out;
  if (text.rfind("unix_socket:", 0) == 0) {
    // Both prefixes are 12 characters long.
    out.unix_socket = text.substr(12);
    if (out.unix_socket.empty()) return std::nullopt;
    return out;
  }
  if (text.rfind("inet_socket:", 0) != 0) return std::nullopt;
  const std::string rest = text.substr(12);
  // The last colon parts host and port, so a host with colons in it stays whole.
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  out.host = rest.substr(0, colon);
  char* end = nullptr;
  const long port = std::strtol(rest.c_str() + colon + 1, &end, 10);
  // The number must reach the end of the text: "localhost:6560x" is refused. A missing port reads
  // as 0 and is refused as well.
  if (*end != '\0' || port <= 0 || port > 65535) return std::nullopt;
  out.port = static_cast<int>(port);
  return out;
}

SsipConnection::~SsipConnection() { close(); }

void SsipConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Half a line from the old connection must not be joined to the first bytes of the next one.
  reader_ = ssip::ReplyReader();
  events_.clear();
  // A new connection knows nothing of the last priority, so speak() has to send it again. The
  // address and the stop descriptor stay, for reopen().
  priority_.reset();
}

bool SsipConnection::open(const SpeechAddress& address, Clock::duration bound, std::string* error) {
  close();
  address_ = address;
  // Raised before anything can fail, so a failed try counts as well.
  ++session_;
  // Connecting and all the commands of the introduction share this one deadline.
  const auto deadline = Clock::now() + bound;
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNIX;
  if (!address.unix_socket.empty()) {
    auto* un = reinterpret_cast<sockaddr_un*>(&storage);
    // sun_path must also hold the closing zero: with its 108 bytes on Linux, the longest path is
    // 107. The copy below takes that zero along.
    if (address.unix_socket.size() >= sizeof(un->sun_path)) return fail(error, "socket path too long");
    un->sun_family = AF_UNIX;
    std::memcpy(un->sun_path, address.unix_socket.c_str(), address.unix_socket.size() + 1);
    length = sizeof(sockaddr_un);
  } else {
    // A name lookup has no bound of ours: the daemon listens on this machine.
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(address.port));
    const std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
    if (inet_pton(AF_INET, host.c_str(), &in->sin_addr) != 1)
      return fail(error, "not a numeric address: " + address.host);
    family = AF_INET;
    length = sizeof(sockaddr_in);
  }
  // Non-blocking, because a blocking connect, send or recv would ignore the deadline.
  // Close-on-exec, because a child process holding the descriptor would keep the connection alive
  // after close().
  fd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return fail(error, errno_text("socket"));
  int connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length);
  // A unix socket whose listener has a full backlog refuses at once with
  // EAGAIN: nothing is under way, so it is asked again within the bound.
  while (connected != 0 && errno == EAGAIN && family == AF_UNIX) {
    if (!pause_before_retry(stop_fd_, deadline, error)) {
      close();
      return false;
    }
    connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length);
  }
  if (connected != 0) {
    if (errno != EINPROGRESS) {
      // The text is made first, since close() may change errno.
      const std::string why = errno_text("connect");
      close();
      return fail(error, why);
    }
    int soerr = 0;
    socklen_t len = sizeof soerr;
    // A connect under way makes the socket writable when it ends, well or badly; SO_ERROR below
    // tells which.
    if (!wait_for(POLLOUT, deadline, error)) {
      close();
      return false;
    }
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
      close();
      return fail(error, std::string("connect: ") + std::strerror(soerr));
    }
  }
  ssip::Reply reply;
  const char* steps[] = {nullptr, "SET self NOTIFICATION BEGIN on", "SET self NOTIFICATION END on",
                         "SET self NOTIFICATION CANCEL on"};
  const std::string hello = "SET self CLIENT_NAME " + user_name() + ":vorlent:main";
  // The null entry stands for `hello`, which is only built at run time. The notifications belong
  // to the connection, so each open() asks for them again.
  for (const char* step : steps) {
    const std::string line = step ? step : hello;
    if (!command(line, deadline, &reply, error)) {
      close();
      return false;
    }
    // A refused step fails the whole open(): without the end and cancel events the sender could
    // not learn when a text is over.
    if (!reply.ok()) {
      close();
      return fail(error, "the speech service refused \"" + line + "\": " + std::to_string(reply.code));
    }
  }
  return true;
}

bool SsipConnection::speak(const std::string& text, SpeechPriority priority, Clock::duration bound,
                           std::uint64_t* id, bool* refused, std::string* error) {
  *refused = false;
  const auto deadline = Clock::now() + bound;
  ssip::Reply reply;
  // An empty priority_ equals no priority, so the first text on a connection always sends the
  // setting; later ones send it only when it changes.
  if (priority_ != priority) {
    if (!command(std::string("SET self PRIORITY ") + priority_word(priority), deadline, &reply, error))
      return false;
    if (!reply.ok()) {
      *refused = true;
      return fail(error, "priority refused: " + std::to_string(reply.code));
    }
    // Kept only once the daemon accepted it, or the next text would go out at a priority never
    // set.
    priority_ = priority;
  }
  if (!command("SPEAK", deadline, &reply, error)) return false;
  // 230 means the daemon now waits for the data block. After any other answer the text must not be
  // sent, as its lines would be read as commands.
  if (reply.code != 230) {
    *refused = true;
    return fail(error, "SPEAK refused: " + std::to_string(reply.code));
  }
  // A failure here may leave half a block sent or an answer still to come, so the connection can
  // take no further command. `refused` stays false, which tells this case from a refusal.
  if (!write_all(ssip::speak_block(text), deadline, error) || !wait_reply(deadline, &reply, error)) return false;
  const auto message = ssip::message_id(reply);
  if (!message) {
    *refused = true;
    return fail(error, "text refused: " + std::to_string(reply.code));
  }
  *id = *message;
  return true;
}

bool SsipConnection::cancel(bool everyone, Clock::duration bound, std::string* error, bool* refused) {
  if (refused) *refused = false;
  ssip::Reply reply;
  // "CANCEL self" reaches only this connection's messages; "CANCEL all" also cuts those of other
  // clients, the screen reader among them.
  if (!command(everyone ? "CANCEL all" : "CANCEL self", Clock::now() + bound, &reply, error)) return false;
  if (reply.ok()) return true;
  if (refused) *refused = true;
  return fail(error, "cancel refused: " + std::to_string(reply.code));
}

bool SsipConnection::set_lines(const std::vector<std::string>& lines, Clock::duration bound,
                               std::vector<std::string>* refused, std::string* error) {
  // One bound for the whole list, not for each line.
  const auto deadline = Clock::now() + bound;
  ssip::Reply reply;
  for (const auto& line : lines) {
    // A line end inside would make the rest of the line a command of its own.
    if (line.find_first_of("\r\n") != std::string::npos) {
      // Such a line is not sent at all; only its part before the line end is reported.
      refused->push_back(line.substr(0, line.find_first_of("\r\n")) + " (not one line)");
      continue;
    }
    if (!command(line, deadline, &reply, error)) return false;
    if (!reply.ok()) refused->push_back(line + " (" + std::to_string(reply.code) + ")");
  }
  return true;
}

bool SsipConnection::reopen(Clock::duration bound, std::string* error) {
  // A copy, because open() writes to address_ while it still reads its parameter.
  const SpeechAddress address = address_;
  return open(address, bound, error);
}

bool SsipConnection::read_events(std::vector<ssip::Event>* events, std::string* error) {
  if (fd_ < 0) return fail(error, "not connected");
  // These came in before anything still in reader_, so they go first to keep the daemon's order.
  for (auto& e : events_) events->push_back(e);
  events_.clear();
  for (;;) {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return fail(error, "the speech service closed the connection");
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nothing more to read is the normal way out of the loop; the socket never blocks here.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return fail(error, errno_text("recv"));
    }
    if (!reader_.feed({buffer, static_cast<std::size_t>(n)})) return fail(error, "the speech service broke the protocol");
  }
  while (auto reply = reader_.take()) {
    // Nothing is asked now: anything else is out of turn.
    auto event = ssip::event_of(*reply);
    // An event too short to be read ends the connection here as well, while wait_reply() just
    // drops one.
    if (!event) return fail(error, "the speech service answered what was not asked");
    events->push_back(*event);
  }
  return true;
}

bool SsipConnection::command(const std::string& line, Clock::time_point deadline, ssip::Reply* reply,
                             std::string* error) {
  return write_all(line + "\r\n", deadline, error) && wait_reply(deadline, reply, error);
}

bool SsipConnection::write_all(const std::string& bytes, Clock::time_point deadline, std::string* error) {
  if (fd_ < 0) return fail(error, "not connected");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the daemon has closed would raise SIGPIPE and
    // by default end the program.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(error, errno_text("send"));
    // The socket's buffer is full. A daemon that stops reading costs the time to the deadline at
    // most, and `done` marks where to go on.
    if (!wait_for(POLLOUT, deadline, error)) return false;
  }
  return true;
}

bool SsipConnection::wait_for(short events, Clock::time_point deadline, std::string* error) {
  for (;;) {
    pollfd p[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
    // Worked out anew on each turn, so that repeated interruptions by signals cannot stretch the
    // wait.
    const int left = ms_left(deadline);
    if (left == 0) return fail(error, "the speech service did not answer in time");
    const int ready = ::poll(p, stop_fd_ >= 0 ? 2 : 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(error, errno_text("poll"));
    if (ready == 0) return fail(error, "the speech service did not answer in time");
    // Checked before the socket's own readiness, so the stop wins when both are ready. Nothing is
    // read from the descriptor, so while it stays readable later waits end too.
    if (stop_fd_ >= 0 && (p[1].revents & POLLIN)) return fail(error, "the program ends");
    // An error or hang-up on the socket also counts as ready; the send or recv that follows
    // reports it.
    return true;
  }
}

bool SsipConnection::wait_reply(Clock::time_point deadline, ssip::Reply* reply, std::string* error) {
  for (;;) {
    // What is already buffered is looked at before reading, since one recv may bring several
    // replies. Waiting first could time out with the answer at hand.
    while (auto r = reader_.take()) {
      if (r->event()) {
        // Answers carry no mark of their command, so the first reply that is no event is taken as
        // the answer. That holds only while one command at a time is under way.
        if (auto e = ssip::event_of(*r)) events_.push_back(*e);
        continue;
      }
      *reply = std::move(*r);
      return true;
    }
    if (!read_some(deadline, error)) return false;
  }
}

bool SsipConnection::read_some(Clock::time_point deadline, std::string* error) {
  for (;;) {
    if (!wait_for(POLLIN, deadline, error)) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return fail(error, "the speech service closed the connection");
    if (n < 0) {
      // Readiness can prove false, so an empty read goes back to waiting, still under the same
      // deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(error, errno_text("recv"));
    }
    if (!reader_.feed({buffer, static_cast<std::size_t>(n)})) return fail(error, "the speech service broke the protocol");
    // One successful read is enough, even if it brought only part of a line: wait_reply() looks
    // and calls again.
    return true;
  }
}

}  // namespace vorlent::platform
