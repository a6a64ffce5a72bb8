/*
 * Fetches the update archive over HTTPS into the program directory, retrying failed connections,
 * and compares it with the digests the config gives. libcurl feeds each attempt: on_header waits
 * for a successful reply and opens the file, on_body collects the data into full chunks, and
 * write_chunk stores them and reports progress. Before that reply a failure leads to another
 * attempt; after it, a failure is final. download_update blocks throughout, so it belongs on a
 * worker thread, and it calls its hooks on that same thread.
 */
#include "desktop/update_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/log.h"
#include "desktop/update_transfer.h"

namespace vorlent::desktop {

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

std::string one_decimal(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

// Hashes the file piece by piece, so memory use does not grow with the archive. The result is
// lower-case hex, two characters a byte: 32 for MD5, 64 for SHA-256. A file that cannot be opened
// or read throws, and O_NOFOLLOW makes a symbolic link count as one.
std::string file_hash_hex(const std::filesystem::path& file, const EVP_MD* md) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("cannot read ") + file.string() + ": " +
                                       std::strerror(errno));
  // The context frees itself on a throw; the descriptor has no such owner and is closed by hand on
  // both ways out of the loop.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  std::vector<unsigned char> buf(kHashReadBytes);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may change errno.
      int err = errno;
      ::close(fd);
      throw std::runtime_error(std::string("cannot read the archive: ") + std::strerror(err));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // High half first: the byte 0xAF becomes "af" and 0x05 becomes "05".
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

// Selects the wording of the failure text; whether to retry is decided by Attempt::connected.
enum class ErrorKind { Timeout, Connection, Other };

ErrorKind kind_of(CURLcode rc) {
  switch (rc) {
    // libcurl gives this code both for a slow connect and for a transfer that stays under the
    // low-speed limit.
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ErrorKind::Connection;
    default:
      return ErrorKind::Other;
  }
}

std::string connect_failure_text(ErrorKind kind, const std::string& error) {
  // Used after the last attempt has failed, so naming the full number of retries is correct.
  const std::string retries = std::to_string(kMaxRetries);
  switch (kind) {
    case ErrorKind::Timeout:
      return "连接服务器超时，已重试 " + retries + " 次，请检查网络连接后重试。\n\n错误详情：" + error;
    case ErrorKind::Connection:
      return "无法连接到更新服务器，已重试 " + retries + " 次，请检查网络连接。\n\n错误详情：" + error;
    case ErrorKind::Other:
      break;
  }
  return "网络请求失败，已重试 " + retries + " 次。\n\n错误详情：" + error;
}

std::string download_failure_text(ErrorKind kind, const std::string& error) {
  switch (kind) {
    case ErrorKind::Timeout:
      return "下载过程中超时，请检查网络连接后重试。\n\n错误详情：" + error;
    case ErrorKind::Connection:
      return "下载过程中连接断开，请检查网络连接。\n\n错误详情：" + error;
    case ErrorKind::Other:
      break;
  }
  return "下载过程中发生网络错误。\n\n错误详情：" + error;
}

// One attempt's state, shared with libcurl's callbacks.
struct Attempt {
  const DownloadHooks* hooks = nullptr;
  std::filesystem::path archive;
  // Comes from the attempt's UpdateTransfer; nothing here frees it.
  CURL* easy = nullptr;
  // Status of the reply being read; each new status line replaces it, as when a redirect is
  // followed.
  long header_status = 0;
  bool connected = false;  // a final 2xx reply's headers have arrived
  bool cancelled = false;
  // Takes precedence over libcurl's own message, which would say no more than that a callback
  // stopped the transfer.
  std::string local_error;  // a failure of ours during the download
  int fd = -1;
  std::vector<char> buffer;
  std::int64_t downloaded = 0;
  // Zero means the server gave no length.
  std::int64_t total = 0;
  // No real percentage is -1, so the first chunk is reported even at 0%.
  int last_progress = -1;

  bool open_archive() {
    // A link planted under the archive's name is removed, never followed.
    ::unlink(archive.c_str());
    // O_EXCL makes the open fail if something has taken the name again since the unlink.
    fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      local_error = "无法创建 " + archive.string() + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  void close_archive() {
    if (fd >= 0) ::close(fd);
    // Marks the file as closed, so a second call does not close a descriptor number that may have
    // been reused.
    fd = -1;
  }

  void discard_archive() {
    close_archive();
    std::error_code ec;
    // The error_code form does not throw, and a file that was never created is no problem.
    std::filesystem::remove(archive, ec);
  }

  // Cancel and size limit are tested before writing, so a refused chunk leaves nothing on disk.
  // False makes the calling callback stop the transfer, with the reason in `cancelled` or
  // `local_error`.
  bool write_chunk(const char* data, std::size_t size) {
    if (size == 0) return true;
    if (hooks->cancelled()) {
      cancelled = true;
      return false;
    }
    // Needed besides the check in on_connected, because the length may be unknown. An archive of
    // exactly the limit passes.
    if (downloaded + static_cast<std::int64_t>(size) > kMaxArchiveBytes) {
      local_error = "更新文件过大";
      return false;
    }
    std::size_t done = 0;
    // write() may take fewer bytes than asked, so the loop continues from where it stopped; an
    // interrupted call is repeated.
    while (done < size) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        local_error = std::string("写入更新文件失败: ") + std::strerror(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    downloaded += static_cast<std::int64_t>(size);
    int progress = download_progress(downloaded, total);
    // The hooks run when the percentage changes, not for each chunk. With a 200 MiB archive that
    // is about once every 2 MiB.
    if (progress != last_progress) {
      last_progress = progress;
      hooks->set_status(download_status(downloaded, total));
      hooks->set_progress(progress);
    }
    return true;
  }

  // Cuts libcurl's pieces into equal chunks. With a chunk size of 8, pieces of 5 and 6 bytes give
  // one write of 8 and leave 3 in the buffer. That remainder is written by download_update after
  // the transfer.
  bool take(const char* data, std::size_t size) {
    while (size > 0) {
      std::size_t room = kDownloadChunkBytes - buffer.size();
      std::size_t n = size < room ? size : room;
      buffer.insert(buffer.end(), data, data + n);
      data += n;
      size -= n;
      if (buffer.size() == kDownloadChunkBytes) {
        if (!write_chunk(buffer.data(), buffer.size())) return false;
        buffer.clear();
      }
    }
    return true;
  }

  bool on_connected() {
    connected = true;
    hooks->set_status("开始下载更新文件...");
    // libcurl reports -1 for an unknown length, which becomes a total of 0.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? length : 0;
    // An announced size over the limit is refused before the old archive is unlinked.
    if (total > kMaxArchiveBytes) {
      local_error = "更新文件过大";
      return false;
    }
    return open_archive();
  }
};

// libcurl passes one header line at a time. For "HTTP/1.1 200 OK" the number after the first space
// gives 200, and the empty line that ends the headers is the moment to act on it. A 100 or 302
// falls outside 200–299 and is passed over.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Attempt*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    std::size_t space = line.find(' ');
    a->header_status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if (line == "\r\n" || line == "\n") {
    // A redirect that libcurl follows and interim replies are not the end.
    bool followed_redirect = a->header_status >= 300 && a->header_status < 400;
    if (a->header_status >= 200 && a->header_status < 300 && !followed_redirect) {
      // Returning a count other than the one received makes libcurl abort the transfer.
      if (!a->on_connected()) return 0;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Attempt*>(user);
  // Reported as consumed although it is dropped; otherwise the transfer would end here.
  if (!a->connected) return size * count;  // a redirect's or an error's body
  return a->take(data, size * count) ? size * count : 0;
}

// A nonzero return aborts the transfer. Until the reply has arrived a cancel is left alone here;
// the wait before the next attempt also looks for it.
int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* a = static_cast<Attempt*>(user);
  // A slow body must not hold a confirmed cancel until its next chunk.
  if (a->connected && a->hooks->cancelled()) {
    a->cancelled = true;
    return 1;
  }
  return 0;
}

}  // namespace

// 1536 gives "1.5 KB" and 5242880 gives "5.0 MB". The unit is chosen before rounding, so 1048575
// reads "1024.0 KB".
std::string format_size(std::int64_t total) {
  if (total <= 0) return "未知大小";
  if (total < 1024) return std::to_string(total) + " B";
  if (total < kMiB) return one_decimal(static_cast<double>(total) / 1024.0) + " KB";
  return one_decimal(static_cast<double>(total) / static_cast<double>(kMiB)) + " MB";
}

// With a known total, 3 MiB of 12 MiB gives 25. Without one the value is an estimate of 10 points
// per MiB: 3 MiB gives 30, and from 9 MiB on it stays at 90, below the 95 set for the checksum
// step.
int download_progress(std::int64_t downloaded, std::int64_t total) {
  if (total > 0) {
    std::int64_t p = downloaded * 100 / total;
    return static_cast<int>(p > 100 ? 100 : p);
  }
  std::int64_t p = downloaded * 10 / kMiB;
  return static_cast<int>(p > 90 ? 90 : p);
}

std::string download_status(std::int64_t downloaded, std::int64_t total) {
  // Whole MiB, rounded down: 1.9 MiB shows as 1MB.
  std::string mib = std::to_string(downloaded / kMiB);
  if (total > 0) return "正在下载更新文件... " + mib + "MB / " + format_size(total);
  return "正在下载更新文件... 已下载 " + mib + "MB";
}

std::string file_md5_hex(const std::filesystem::path& file) {
  return file_hash_hex(file, EVP_md5());
}

std::string file_sha256_hex(const std::filesystem::path& file) {
  return file_hash_hex(file, EVP_sha256());
}

DownloadResult download_update(const UpdateConfig& config, const std::filesystem::path& dir,
                               const service::NetworkConfig& network, const DownloadHooks& hooks) {
  DownloadResult result;
  auto fail = [&result](std::string text) {
    result.end = DownloadEnd::Failure;
    result.failure_text = std::move(text);
    log_warning("update download failed: " + result.failure_text);
    return result;
  };
  auto cancel = [&result] {
    result.end = DownloadEnd::Cancelled;
    log_info("update cancelled by the user");
    return result;
  };
  // Refused before the disk or network is touched, and without a retry, since the address would
  // not change.
  if (!is_https_url(config.download_url))
    return fail("连接过程中发生意外错误：更新地址不是 https 地址");

  const std::filesystem::path archive = dir / TEMP_ZIP_NAME;
  // The first try is number 0, so there are kMaxRetries + 1 attempts in all. The loop is left by
  // `break` with a complete archive, or by a return.
  for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
    if (attempt > 0) {
      hooks.set_status("连接失败，" + std::to_string(kRetryDelaySeconds) + "秒后重试 (" +
                       std::to_string(attempt) + "/" + std::to_string(kMaxRetries) + ")...");
      hooks.set_progress(0);
      // The pause is cut into tenths of a second so that a cancel is seen quickly; a delay of 3
      // seconds would be 30 steps.
      for (int step = 0; step < kRetryDelaySeconds * 10; ++step) {
        if (hooks.cancelled()) return cancel();
        hooks.sleep(0.1);
      }
    }
    // This text counts attempts while the waiting text counts retries: after "1/…" comes attempt
    // 2.
    hooks.set_status(attempt == 0 ? std::string("正在连接更新服务器...")
                                  : "正在重新连接更新服务器... (尝试 " +
                                        std::to_string(attempt + 1) + ")");
    hooks.set_progress(0);

    // A new Attempt each time, so no buffered bytes, status or error carries over from the last
    // one.
    Attempt a;
    a.hooks = &hooks;
    a.archive = archive;
    a.buffer.reserve(kDownloadChunkBytes);
    std::string error;
    CURLcode rc;
    try {
      UpdateTransfer transfer(config.download_url, network);
      a.easy = transfer.handle();
      // Later attempts are more patient: 5, 7, 9 seconds to connect, and 30, 40, 50 seconds of
      // silence below.
      curl_easy_setopt(a.easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(5 + 2 * attempt));
      // The read time-out: no byte for this long ends the attempt.
      curl_easy_setopt(a.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(a.easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(30 + 10 * attempt));
      // Replies of 400 and above become errors; on_connected has not run for them, so they are
      // retried.
      curl_easy_setopt(a.easy, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(a.easy, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadChunkBytes));
      curl_easy_setopt(a.easy, CURLOPT_HEADERFUNCTION, &on_header);
      curl_easy_setopt(a.easy, CURLOPT_HEADERDATA, &a);
      curl_easy_setopt(a.easy, CURLOPT_WRITEFUNCTION, &on_body);
      curl_easy_setopt(a.easy, CURLOPT_WRITEDATA, &a);
      // libcurl calls the progress function only when this is switched off.
      curl_easy_setopt(a.easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(a.easy, CURLOPT_XFERINFOFUNCTION, &on_xfer);
      curl_easy_setopt(a.easy, CURLOPT_XFERINFODATA, &a);
      rc = transfer.perform(&error);
      if (rc == CURLE_OK && a.connected && !a.cancelled) {
        // Writes the last, partly filled chunk. A cancel seen here sets both `cancelled` and an
        // error code; the test of `cancelled` below comes first.
        if (!a.write_chunk(a.buffer.data(), a.buffer.size())) rc = CURLE_WRITE_ERROR;
        a.buffer.clear();
      }
      // libcurl can succeed without a 2xx reply, for example on a redirect it does not follow. No
      // archive was opened then, so it must count as a failure.
      if (rc == CURLE_OK && !a.connected) {
        rc = CURLE_HTTP_RETURNED_ERROR;
        error = "HTTP " + std::to_string(transfer.status());
      }
    } catch (const std::exception& e) {
      a.discard_archive();
      return fail(std::string("连接过程中发生意外错误：") + e.what());
    }

    // Tested before rc, because a cancelled transfer also looks like a libcurl error.
    if (a.cancelled) {
      a.discard_archive();
      return cancel();
    }
    if (rc == CURLE_OK) {
      // The result matters: a delayed write error may show up only at close, and the archive would
      // be incomplete.
      bool closed = ::close(a.fd) == 0;
      a.fd = -1;
      if (!closed) return fail(std::string("下载更新失败：") + std::strerror(errno));
      break;
    }
    if (a.connected) {
      // The partial file stays on disk; the next open_archive unlinks it.
      a.close_archive();
      if (!a.local_error.empty()) return fail("下载更新失败：" + a.local_error);
      return fail(download_failure_text(kind_of(rc), error));
    }
    log_info("update download attempt " + std::to_string(attempt + 1) + " failed: " + error);
    if (attempt == kMaxRetries) return fail(connect_failure_text(kind_of(rc), error));
  }

  try {
    if (config.sha256 || config.md5) {
      hooks.set_status("下载完成，正在校验文件完整性...");
      hooks.set_progress(95);
    }
    // One row for each digest, so the comparison and its error text are written once. `expected`
    // points into the caller's config.
    struct Check {
      const std::optional<std::string>* expected;
      const char* label;
      std::string (*hash)(const std::filesystem::path&);
    };
    const Check checks[] = {{&config.sha256, "SHA256", &file_sha256_hex},
                            {&config.md5, "MD5", &file_md5_hex}};
    for (const auto& check : checks) {
      // A digest the config leaves out is skipped.
      if (!*check.expected) continue;
      std::string actual = check.hash(archive);
      // Computed digests are lower case, so one given in capitals has to be lowered to match.
      std::string expected = ascii_lower(**check.expected);
      if (actual != expected) {
        std::error_code ec;
        // Removed so that a mismatching archive is not left under the expected name. The message
        // shows 16 characters of each digest; substr accepts shorter strings.
        std::filesystem::remove(archive, ec);
        return fail(std::string("更新文件校验失败，请稍后重试。\n\n文件") + check.label + ": " +
                    actual.substr(0, 16) + "...\n期望" + check.label + ": " +
                    check.expected->value().substr(0, 16) + "...");
      }
    }
  } catch (const std::exception& e) {
    // Reached when the archive cannot be opened or read back for hashing.
    return fail(std::string("下载更新失败：") + e.what());
  }
  result.end = DownloadEnd::Success;
  result.archive = archive;
  return result;
}

}  // namespace vorlent::desktop
