// Downloads a generated update archive from a loopback https server, checks
// its SHA-256 and unpacks it over a program folder (staging copy, swap,
// start of a stand-in program), in a child process whose peak memory is
// read from the kernel. The anchor, measured side by side, is a plain copy
// of the same archive file plus one SHA-256 pass over it.
// Usage: update_install_bench [size in MB ...]   (default: 50 200)
// Generated files live in a temporary folder that is deleted afterwards.
#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/update_download.h"
#include "desktop/updater.h"
#include "platform/update_installer.h"
#include "support/test_tls.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// Upper limit of one archive entry. A 50 MB archive gets six entries of 8 MiB and a last one of 2
// MiB.
constexpr std::size_t kEntryBytes = 8 * 1024 * 1024;

// Entries of pseudo-random bytes (they do not compress), written one at a
// time through a callback source so that the generator stays small too.
struct EntrySource {
  std::uint64_t seed;
  std::size_t size;
  // Bytes already handed out since the last open.
  std::size_t offset = 0;
  // Running state of the generator, set from the seed at each open.
  std::uint64_t x = 0;
};

zip_int64_t entry_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<EntrySource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Rewinding both the position and the generator makes every pass over the entry yield the
      // same bytes.
      s->offset = 0;
      // The xorshift steps below would stay at zero forever if started from zero, so the lowest
      // bit is forced on: seed 7936 starts as 7937.
      s->x = s->seed | 1;
      return 0;
    case ZIP_SOURCE_READ: {
      // Once `offset` reaches `size` this is 0, which tells libzip that the entry has ended.
      std::size_t n = std::min<std::size_t>(len, s->size - s->offset);
      auto* out = static_cast<unsigned char*>(data);
      for (std::size_t i = 0; i < n; ++i) {
        s->x ^= s->x << 13;
        s->x ^= s->x >> 7;
        s->x ^= s->x << 17;
        out[i] = static_cast<unsigned char>(s->x);
      }
      s->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // The size is known before any byte is generated, so it can be reported without reading the
      // entry.
      st->size = s->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
      // Pairs with the `new` in make_archive: libzip owns the source after it is added and sends
      // this command when it is done with it.
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

void make_archive(const fs::path& path, std::size_t total) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // Has to live until zip_close, because the buffer source is created without handing over or
  // copying the bytes.
  std::string exe = "#!/bin/sh\nexit 0\n";
  zip_file_add(za, "vorlent", zip_source_buffer(za, exe.data(), exe.size(), 0), 0);
  // Index 0 is the entry just added to the empty archive. The Unix mode sits in the upper 16 bits
  // of the attributes and marks a regular file that may be executed.
  zip_file_set_external_attributes(za, 0, 0, ZIP_OPSYS_UNIX, 0100755u << 16);
  std::size_t done = 0;
  for (int i = 0; done < total; ++i) {
    std::size_t n = std::min(kEntryBytes, total - done);
    // The seed depends on the index, so entries differ from each other while repeated runs build
    // the same contents.
    auto* s = new EntrySource{static_cast<std::uint64_t>(i) * 7919 + 17, n};
    zip_source_t* src = zip_source_function(za, entry_callback, s);
    std::string name = (i % 2 ? "lib/part" : "data/part") + std::to_string(i) + ".bin";
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, 0);
    // Stored without compression, so the archive is slightly larger than `total` and no time goes
    // into deflating random bytes.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    done += n;
  }
  // The entry callbacks do their reading here. Until this call the archive only holds a list of
  // pending sources.
  if (zip_close(za) != 0) {
    std::fprintf(stderr, "cannot write the archive\n");
    std::exit(1);
  }
}

std::string sha256_of(const fs::path& file) { return vorlent::desktop::file_sha256_hex(file); }

struct ChildRun {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs fn in a child; its wall time and peak resident memory.
template <typename Fn>
ChildRun in_child(Fn fn) {
  std::fflush(stdout);  // the child must not print the parent's buffer again
  auto t0 = clock_type::now();
  pid_t pid = fork();
  // _exit skips the static destructors and exit handlers inherited from the parent, which still
  // needs what they would tear down.
  if (pid == 0) _exit(fn());
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest peak among
  // all children reaped so far, mixing the update and anchor runs.
  wait4(pid, &status, 0, &usage);
  ChildRun r;
  r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  r.peak_kib = usage.ru_maxrss;
  // A child killed by a signal has no exit code, so it is given 128, which callers see as a
  // failure like any other nonzero value.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {50, 200};

  std::string tmpl = (fs::temp_directory_path() / "vorlent-update-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, hence the writable string.
  const fs::path work = mkdtemp(tmpl.data());
  const fs::path served = work / "served.zip";

  const auto& tls = vorlent::testing::test_tls();
  httplib::SSLServer server(tls.cert_file.c_str(), tls.key_file.c_str());
  server.Get("/update.zip", [&](const httplib::Request&, httplib::Response& res) {
    auto size = fs::file_size(served);
    // Each request opens its own descriptor. The shared pointer keeps it alive for both the
    // provider and the release callback, which closes it.
    auto fd = std::make_shared<int>(::open(served.c_str(), O_RDONLY));
    res.set_content_provider(
        size, "application/zip", [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          // At most 64 KiB is sent per call. The provider is called again with a higher offset
          // until the whole size has gone out.
          std::vector<char> buf(std::min<size_t>(length, 64 * 1024));
          ssize_t n = ::pread(*fd, buf.data(), buf.size(), static_cast<off_t>(offset));
          if (n <= 0) return false;
          sink.write(buf.data(), static_cast<size_t>(n));
          return true;
        },
        [fd](bool) { ::close(*fd); });
  });
  // Binding comes before the thread starts, so the port is already known when the download address
  // is built.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The defaults are copied so that the certificate setting below applies to this configuration
  // alone.
  auto network = std::make_shared<vorlent::service::NetworkConfig>(
      *vorlent::service::NetworkConfig::defaults());
  network->ca_file = tls.cert_file;

  std::printf("%8s %10s %10s %8s %12s %12s\n", "size MB", "update s", "anchor s", "ratio",
              "peak MiB", "anchor MiB");
  for (int mb : sizes) {
    make_archive(served, static_cast<std::size_t>(mb) * 1024 * 1024);
    const std::string sha = sha256_of(served);
    const fs::path program = work / "program" / "vorlent";
    // Each size starts from the same one-file program folder, not from what the previous install
    // left behind.
    fs::remove_all(work / "program");
    fs::create_directories(program);
    { std::ofstream(program / "vorlent") << "#!/bin/sh\nexit 0\n"; }
    fs::permissions(program / "vorlent", fs::perms(0755));

    // fork copies only the calling thread, so the server keeps running in the parent and its
    // memory stays out of the child's peak.
    ChildRun update = in_child([&] {
      vorlent::desktop::UpdateConfig cfg;
      cfg.version = "9";
      cfg.download_url = "https://localhost:" + std::to_string(port) + "/update.zip";
      cfg.sha256 = sha;
      vorlent::desktop::DownloadHooks hooks;
      hooks.set_status = [](const std::string&) {};
      hooks.set_progress = [](int) {};
      hooks.cancelled = [] { return false; };
      // Returning at once keeps pauses requested through this hook out of the measured time.
      hooks.sleep = [](double) {};
      auto r = vorlent::desktop::download_update(cfg, program, *network, hooks);
      if (r.end != vorlent::desktop::DownloadEnd::Success) {
        std::fprintf(stderr, "download failed: %s\n", r.failure_text.c_str());
        return 1;
      }
      vorlent::platform::UpdateInstallRequest req{r.archive, program, "vorlent", [] {}};
      auto installed = vorlent::platform::extract_and_replace_directories(req);
      if (installed.status != vorlent::platform::UpdateInstallStatus::Started) {
        std::fprintf(stderr, "install failed: %s\n", installed.error.c_str());
        return 1;
      }
      // Reaps the program that the installer started. Its short run is therefore part of the
      // update time.
      waitpid(installed.pid, nullptr, 0);
      return 0;
    });
    ChildRun anchor = in_child([&] {
      fs::copy_file(served, work / "copy.zip", fs::copy_options::overwrite_existing);
      (void)sha256_of(work / "copy.zip");
      return 0;
    });
    fs::remove(work / "copy.zip");
    // Leaves the loop instead of returning, so that the server is still stopped and the folder
    // removed.
    if (update.status != 0) {
      std::fprintf(stderr, "update run failed\n");
      break;
    }
    std::printf("%8d %10.2f %10.2f %8.2f %12.1f %12.1f\n", mb, update.seconds, anchor.seconds,
                update.seconds / anchor.seconds, update.peak_kib / 1024.0,
                anchor.peak_kib / 1024.0);
  }
  // Stopping makes listen_after_bind return. Without it the join would wait forever.
  server.stop();
  thread.join();
  fs::remove_all(work);
  return 0;
}
