#include "download/download_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "common/log.h"
#include "service/content_decoder.h"
#include "service/transfer_failure.h"

namespace vorlent::download {

namespace fs = std::filesystem;
using service::Headers;
using service::HttpError;
using service::HttpRequest;
using service::HttpResponse;

namespace {

// Outputs being written by this process: a second download into the same
// file would interleave with the first and replace it half-done.
class OutputRegistry {
 public:
  bool claim(const std::string& path) {
    std::lock_guard lock(mutex_);
    return paths_.insert(path).second;
  }
  void release(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.erase(path);
  }
  bool holds(const std::string& path) {
    std::lock_guard lock(mutex_);
    return paths_.count(path) > 0;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

OutputRegistry& registry() {
  static OutputRegistry r;
  return r;
}

struct OutputClaim {
  std::string path;
  bool held = false;
  explicit OutputClaim(std::string p) : path(std::move(p)), held(registry().claim(path)) {}
  ~OutputClaim() {
    if (held) registry().release(path);
  }
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_http_url(const std::string& url) {
  std::string head = lower(std::string_view(url).substr(0, 8));
  return head.rfind("https://", 0) == 0 || head.rfind("http://", 0) == 0;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::int64_t> parse_length(std::string_view text) {
  std::string t = trim(text);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v < 0 || t.empty()) return std::nullopt;
  return v;
}

struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;  // "*": unknown
};

// "bytes 100-199/1000"
std::optional<ContentRange> parse_content_range(const std::string& value) {
  std::string v = trim(value);
  if (lower(v).rfind("bytes ", 0) != 0) return std::nullopt;
  v = trim(std::string_view(v).substr(6));
  auto dash = v.find('-');
  auto slash = v.find('/');
  if (dash == std::string::npos || slash == std::string::npos || dash > slash) return std::nullopt;
  auto first = parse_length(std::string_view(v).substr(0, dash));
  auto last = parse_length(std::string_view(v).substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange r{*first, *last, -1};
  std::string total = v.substr(slash + 1);
  if (total != "*") {
    auto t = parse_length(total);
    if (!t || *t <= *last) return std::nullopt;
    r.total = *t;
  }
  return r;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ask(const CancelCheck& cancel_check) {
  if (!cancel_check) return false;
  try {
    return cancel_check();
  } catch (...) {
    return true;  // a check that cannot answer stops the download
  }
}

// The state one download carries from try to try: the work file stays open
// and what it holds can be resumed when the server's validator is unchanged.
struct Transfer {
  int fd = -1;
  std::int64_t held = 0;   // bytes in the work file
  std::int64_t total = -1; // whole length, -1 when not announced
  std::int64_t limit = -1; // most bytes the work file may take when `total` is unknown
  std::string validator;   // ETag or Last-Modified of the bytes held
  std::string failure;     // why the last try failed, for the user; empty: the file came short
};

enum class TryResult { Complete, Failed, Cancelled, Fatal };

struct TryState {
  long status = 0;
  bool answered = false;
  bool cancelled = false;
  bool fatal = false;
  bool bad_reply = false;
  bool write_failed = false;
  bool over_limit = false;
  std::string failure;
  std::string block;
};

bool restart_file(Transfer& t) {
  t.held = 0;
  return ::ftruncate(t.fd, 0) == 0 && ::lseek(t.fd, 0, SEEK_SET) == 0;
}

// Where the length is unknown, the cap; for an encoded body with a declared
// length (`wire`), no more than it may fairly decode to.
std::int64_t unknown_length_limit(const DownloadEnv& env, std::optional<std::int64_t> wire) {
  std::int64_t limit = env.unknown_length_cap;
  if (wire && *wire <= std::numeric_limits<std::int64_t>::max() / kMaxDecodedRatio)
    limit = std::min(limit, std::max<std::int64_t>(*wire, 1) * kMaxDecodedRatio);
  return limit;
}

// Takes in the reply's status and headers before its body. False refuses it.
bool begin_reply(const DownloadEnv& env, Transfer& t, TryState& s, bool asked_range, long status,
                 const Headers& headers) {
  s.answered = true;
  s.status = status;
  // As the session decodes it: every Content-Encoding header counts.
  bool encoded = !service::content_codings(headers).empty();
  const std::string* etag = service::find_header(headers, "ETag");
  const std::string* modified = service::find_header(headers, "Last-Modified");
  std::string validator;
  if (etag && trim(*etag).rfind("W/", 0) != 0) validator = trim(*etag);
  else if (modified) validator = trim(*modified);

  if (status == 206 && asked_range && !encoded) {
    const std::string* range = service::find_header(headers, "Content-Range");
    auto r = range ? parse_content_range(*range) : std::nullopt;
    bool same = validator.empty() || validator == t.validator;
    if (!r || r->first != t.held || !same || (t.total >= 0 && r->total >= 0 && r->total != t.total)) {
      s.bad_reply = true;
      s.failure = "续传的范围不符";
      return false;
    }
    if (r->total >= 0) t.total = r->total;
    t.limit = t.total >= 0 ? -1 : unknown_length_limit(env, std::nullopt);
    if (::lseek(t.fd, 0, SEEK_END) != t.held) {
      s.write_failed = true;
      return false;
    }
    return true;
  }
  if (status == 200) {
    if (!restart_file(t)) {
      s.write_failed = true;
      return false;
    }
    const std::string* length = service::find_header(headers, "Content-Length");
    auto declared = length ? parse_length(*length) : std::nullopt;
    t.total = declared && !encoded ? *declared : -1;
    t.limit = t.total >= 0 ? -1 : unknown_length_limit(env, encoded ? declared : std::nullopt);
    // A decoded body is longer than its Content-Length and cannot be resumed
    // by ranges of the encoded form.
    t.validator = encoded ? std::string() : validator;
    return true;
  }
  s.failure = "HTTP " + std::to_string(status);
  if (asked_range && status == 416) s.bad_reply = true;  // the held bytes no longer fit
  return false;
}

TryResult one_try(const DownloadEnv& env, const std::string& url, Transfer& t,
                  const ProgressCallback& progress_callback, const CancelCheck& cancel_check) {
  TryState s;
  HttpRequest req;
  req.url = url;
  req.timeout_seconds = 0;
  req.connect_timeout_seconds = env.connect_timeout_seconds;
  req.low_speed_bytes = env.low_speed_bytes;
  req.low_speed_seconds = env.low_speed_seconds;
  req.use_jar = false;
  req.accept_encoding = kStreamAcceptEncoding;
  req.buffer_size = 512 * 1024;
  req.refuse_unframed = true;
  t.failure.clear();
  bool asked_range = t.held > 0 && !t.validator.empty();
  if (!asked_range && t.held > 0 && !restart_file(t)) {
    t.failure = "写入文件失败";
    return TryResult::Fatal;
  }
  if (asked_range) {
    // Only bytes of an unencoded reply are held; the rest must be of the
    // same form.
    req.accept_encoding = "identity";
    req.headers.emplace_back("Range", "bytes=" + std::to_string(t.held) + "-");
    req.headers.emplace_back("If-Range", t.validator);
  }
  s.block.reserve(kBlockSize);

  auto flush_block = [&]() -> bool {
    if (s.block.empty()) return true;
    if (t.limit >= 0 && t.held + static_cast<std::int64_t>(s.block.size()) > t.limit) {
      s.over_limit = true;
      s.failure = "长度未知的数据超过了上限 " + std::to_string(t.limit);
      return false;
    }
    if (!write_all(t.fd, s.block.data(), s.block.size())) {
      s.write_failed = true;
      s.failure = std::strerror(errno);
      return false;
    }
    t.held += static_cast<std::int64_t>(s.block.size());
    s.block.clear();
    if (t.total >= 0 && t.held > t.total) {
      s.bad_reply = true;
      s.failure = "收到的数据超过声明的长度";
      return false;
    }
    if (progress_callback && t.total > 0 && progress_reports(t.held, t.total)) {
      try {
        progress_callback(progress_percent(t.held, t.total));
      } catch (const std::exception& e) {
        s.fatal = true;
        s.failure = e.what();
        return false;
      }
    }
    return true;
  };

  req.on_response = [&](long status, const Headers& headers) {
    return begin_reply(env, t, s, asked_range, status, headers);
  };
  req.on_data = [&](const char* data, size_t size) {
    while (size > 0) {
      size_t take = std::min(size, kBlockSize - s.block.size());
      s.block.append(data, take);
      data += take;
      size -= take;
      if (s.block.size() == kBlockSize) {
        if (ask(cancel_check)) {
          s.cancelled = true;
          return false;
        }
        if (!flush_block()) return false;
      }
    }
    return true;
  };
  // libcurl calls this at least once a second, also while a stalled
  // connection brings nothing, so a cancel never waits for the next block.
  req.on_progress = [&](std::int64_t, std::int64_t) {
    if (ask(cancel_check)) {
      s.cancelled = true;
      return false;
    }
    return true;
  };

  std::string curl_error;
  int curl_code = 0;
  HttpResponse response;
  bool sent = false;
  try {
    response = env.session->send(req);
    sent = true;
  } catch (const HttpError& e) {
    curl_error = e.what();
    curl_code = e.curl_code();
  } catch (const std::exception& e) {
    curl_error = e.what();
  }
  if (s.cancelled) return TryResult::Cancelled;
  if (s.fatal) {
    log_warning("下载中止: " + s.failure);
    t.failure = s.failure;
    return TryResult::Fatal;
  }
  // What arrived is kept, so that a resumed try asks only for the rest.
  if (!s.write_failed && !s.bad_reply && !s.over_limit && s.answered) flush_block();
  if (s.fatal) {
    t.failure = s.failure;
    return TryResult::Fatal;
  }
  // The same server would send the same again.
  if (s.over_limit) {
    log_warning("下载中止: " + s.failure + " " + url_for_log(url));
    return TryResult::Fatal;
  }
  if (sent && !s.answered) begin_reply(env, t, s, asked_range, response.status, response.headers);
  if (s.write_failed) t.validator.clear();
  if (s.bad_reply) {
    // Start afresh next time rather than splice bytes of another file.
    t.validator.clear();
    restart_file(t);
  }
  if (!sent || s.bad_reply || s.write_failed || (s.status != 200 && s.status != 206)) {
    std::string why = !s.failure.empty() ? s.failure : curl_error;
    log_warning("下载失败: " + why + " " + url_for_log(url));
    // A reply that began and then broke off left the file short; before
    // any reply, the connection itself failed, and how is what helps.
    if (s.write_failed) t.failure = s.failure.empty() ? "写入文件失败" : "写入文件失败：" + s.failure;
    else if (s.answered && s.status != 200 && s.status != 206) t.failure = s.failure;
    else if (!s.answered && curl_code != 0) t.failure = service::transfer_failure_text(curl_code);
    return TryResult::Failed;
  }
  if (t.total >= 0 && t.held != t.total) {
    log_warning("下载不完整: " + std::to_string(t.held) + "/" + std::to_string(t.total) + " " +
                url_for_log(url));
    return TryResult::Failed;
  }
  if (t.held == 0) {
    log_warning(std::string("下载的文件为空 ") + url_for_log(url));
    t.failure = "下载的文件为空";
    return TryResult::Failed;
  }
  return TryResult::Complete;
}

}  // namespace

Headers stream_headers() {
  return {{"User-Agent", kStreamUserAgent},
          {"Referer", service::host_url(service::Host::MainSite)},
          {"Connection", "keep-alive"}};
}

DownloadEnv make_download_env(std::shared_ptr<const service::NetworkConfig> config,
                              service::Runtime runtime) {
  DownloadEnv env;
  env.session = std::make_shared<service::HttpSession>(stream_headers(), /*with_jar=*/false,
                                                       std::move(config));
  env.runtime = std::move(runtime);
  return env;
}

double progress_percent(std::int64_t received, std::int64_t announced) {
  if (announced <= 0) return 0;
  return static_cast<double>(received) / static_cast<double>(announced) * 100.0;
}

bool progress_reports(std::int64_t received, std::int64_t announced) {
  if (announced <= 0) return false;
  if (received == announced) return true;
  // Whole-number parts in integers: the floating-point quotient can land a
  // hair below a whole percentage and report a block too many.
  std::int64_t whole_percent = received * 100 / announced;
  std::int64_t whole_threshold = std::max<std::int64_t>(2, std::int64_t{10485760} * 100 / announced);
  return whole_percent % whole_threshold == 0;
}

std::string url_for_log(const std::string& url) {
  std::string out = url.substr(0, url.find_first_of("?#"));
  auto scheme = out.find("://");
  if (scheme != std::string::npos) {
    auto at = out.find('@', scheme + 3);
    auto slash = out.find('/', scheme + 3);
    if (at != std::string::npos && (slash == std::string::npos || at < slash))
      out.erase(scheme + 3, at - scheme - 2);
  }
  return out;
}

bool output_in_use(const fs::path& output_path) {
  std::error_code ec;
  fs::path abs = fs::absolute(output_path, ec);
  return registry().holds((ec ? output_path : abs).lexically_normal().string());
}

bool download_file_with_progress(const DownloadEnv& env, const std::string& url,
                                 const fs::path& output_path,
                                 const ProgressCallback& progress_callback,
                                 const CancelCheck& cancel_check, int max_retries,
                                 std::string* failure) {
  auto fail = [failure](std::string why) {
    if (failure) *failure = std::move(why);
    return false;
  };
  if (!is_http_url(url)) {
    log_warning("只下载 http(s) 地址: " + url_for_log(url));
    return fail("只下载 http(s) 地址");
  }
  std::error_code ec;
  fs::path output = fs::absolute(output_path, ec);
  if (ec || output_path.empty()) return fail("保存位置无效");
  output = output.lexically_normal();
  fs::path folder = output.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      log_warning("无法创建文件夹: " + folder.string());
      return fail("无法创建文件夹 " + folder.string());
    }
  }
  if (max_retries <= 0) return fail("");
  OutputClaim claim(output.string());
  if (!claim.held) {
    log_warning("该文件正在下载: " + output.string());
    return fail("该文件正在下载");
  }

  fs::path work = output;
  work += ".tmp";
  ::unlink(work.c_str());  // a leftover is ours to replace; unlink never follows a link
  Transfer t;
  t.fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (t.fd < 0) {
    const std::string why = std::strerror(errno);
    log_warning("无法创建临时文件: " + work.string() + ": " + why);
    return fail("无法创建临时文件：" + why);
  }
  auto discard = [&](std::string why) {
    if (t.fd >= 0) ::close(t.fd);
    t.fd = -1;
    ::unlink(work.c_str());
    return fail(std::move(why));
  };

  for (int attempt = 1; attempt <= max_retries; ++attempt) {
    if (ask(cancel_check)) return discard("");
    TryResult r = one_try(env, url, t, progress_callback, cancel_check);
    if (r == TryResult::Cancelled) return discard("");
    if (r == TryResult::Fatal) return discard(t.failure);
    if (r == TryResult::Complete) {
      // Replacing an older file: its content must not be lost to a crash
      // between the rename and the write-back of the new bytes.
      struct stat st {};
      bool replacing = ::lstat(output.c_str(), &st) == 0;
      bool ok = !replacing || ::fdatasync(t.fd) == 0;
      ok = ::close(t.fd) == 0 && ok;
      t.fd = -1;
      // rename(2) replaces the older output in one step; it is never deleted
      // first. The work file lies beside the output, so a failed rename is
      // not mended by copying.
      if (ok && ::rename(work.c_str(), output.c_str()) == 0) return true;
      const std::string why = std::strerror(errno);
      log_warning("无法保存下载的文件: " + output.string() + ": " + why);
      return discard("无法保存下载的文件：" + why);
    }
    if (attempt < max_retries) {
      if (ask(cancel_check)) return discard("");
      env.runtime.sleep(2.0 * attempt);
    }
  }
  return discard(t.failure);
}

std::pair<bool, bool> download_dash_streams_parallel(
    const DownloadEnv& env, const std::string& video_url, const std::string& audio_url,
    const fs::path& video_temp, const fs::path& audio_temp,
    const DashProgressCallback& progress_callback, const CancelCheck& cancel_check,
    int max_retries, DashFailures* failures) {
  enum class Kind { VideoProgress, AudioProgress, VideoDone, AudioDone };
  struct Message {
    Kind kind;
    double value;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Message> queue;
    std::atomic<bool> video_ok{false};
    std::atomic<bool> audio_ok{false};
    std::promise<void> video_end;
    std::promise<void> audio_end;
    std::mutex failure_mutex;
    DashFailures failures;
    void post(Message m) {
      {
        std::lock_guard lock(mutex);
        queue.push_back(m);
      }
      ready.notify_one();
    }
  };
  auto shared = std::make_shared<Shared>();
  auto video_ended = shared->video_end.get_future();
  auto audio_ended = shared->audio_end.get_future();

  // Detached: a stream still running at a cancel stops at its own next
  // check and never holds up the program's exit.
  auto start = [&](std::string url, fs::path path, bool video) {
    std::thread([shared, env, cancel_check, max_retries, url = std::move(url),
                 path = std::move(path), video] {
      bool ok = false;
      std::string failure;
      try {
        ok = download_file_with_progress(
            env, url, path,
            [&shared, video](double p) {
              shared->post({video ? Kind::VideoProgress : Kind::AudioProgress, p});
            },
            cancel_check, max_retries, &failure);
      } catch (const std::exception& e) {
        log_warning(std::string("下载线程出错: ") + e.what());
      }
      {
        std::lock_guard lock(shared->failure_mutex);
        (video ? shared->failures.video : shared->failures.audio) = std::move(failure);
      }
      (video ? shared->video_ok : shared->audio_ok).store(ok);
      shared->post({video ? Kind::VideoDone : Kind::AudioDone, 0});
      (video ? shared->video_end : shared->audio_end).set_value();
    }).detach();
  };
  start(video_url, video_temp, true);
  start(audio_url, audio_temp, false);

  double video = 0;
  double audio = 0;
  bool video_done = false;
  bool audio_done = false;
  while (!(video_done && audio_done)) {
    std::optional<Message> m;
    {
      std::unique_lock lock(shared->mutex);
      if (shared->ready.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return !shared->queue.empty(); })) {
        m = shared->queue.front();
        shared->queue.pop_front();
      }
    }
    if (!m) {
      if (ask(cancel_check)) return {shared->video_ok.load(), shared->audio_ok.load()};
      continue;
    }
    switch (m->kind) {
      case Kind::VideoProgress: video = m->value; break;
      case Kind::AudioProgress: audio = m->value; break;
      case Kind::VideoDone: video_done = true; break;
      case Kind::AudioDone: audio_done = true; break;
    }
    if (progress_callback) {
      try {
        progress_callback((video + audio) / 2, video, audio);
      } catch (const std::exception& e) {
        log_warning(std::string("进度回调出错: ") + e.what());
        break;
      }
    }
  }
  video_ended.wait_for(std::chrono::seconds(5));
  audio_ended.wait_for(std::chrono::seconds(5));
  if (failures) {
    std::lock_guard lock(shared->failure_mutex);
    *failures = shared->failures;
  }
  return {shared->video_ok.load(), shared->audio_ok.load()};
}

}  // namespace vorlent::download
