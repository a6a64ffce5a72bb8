// Download engine against the curl command-line tool on loopback.
//
// A small sendfile server (plain HTTP on 127.0.0.1, one thread per
// connection, so it is never the bottleneck) serves generated files in a
// folder under /tmp. Reported side by side in one run:
//  - 1 GiB fetched three times each by `curl -s -o FILE URL` and by
//    download_file_with_progress, alternating, into the same folder:
//    throughput and the engine's ratio to curl (goal: at least 0.95);
//  - a DASH pair of 1 GiB and 128 MiB against the 1 GiB stream alone
//    (goal: within 10 %);
//  - peak RSS of a fresh process fetching 1 GiB against one fetching 64 MiB
//    (goal: within a few MiB);
//  - the 1 GiB fetch over TLS, as the real CDN serves it, by curl and by the
//    engine alternating against the same TLS server (certificate verified
//    by both against the test CA).
// The generated files are deleted at the end.
//
// Run: build/bench/download_bench            (the child mode is internal)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "download/download_engine.h"
#include "platform/process.h"
#include "service/network_config.h"
#include "support/test_tls.h"

namespace fs = std::filesystem;
namespace dl = vorlent::download;

namespace {

constexpr const char* kHost = "upos-sz-upcdnbda2.bilivideo.com";
constexpr std::int64_t MiB = 1 << 20;

void make_file(const fs::path& p, std::int64_t size) {
  std::vector<char> block(8 * MiB);
  std::mt19937_64 gen(static_cast<unsigned>(size));
  for (size_t i = 0; i < block.size(); i += 8) {
    std::uint64_t v = gen();
    std::memcpy(block.data() + i, &v, 8);
  }
  FILE* f = std::fopen(p.c_str(), "wb");
  for (std::int64_t left = size; left > 0;) {
    size_t n = static_cast<size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
    std::fwrite(block.data(), 1, n, f);
    block[0]++;
    left -= static_cast<std::int64_t>(n);
  }
  std::fclose(f);
}

// GET /<name> answers the file of that name in `root`, keep-alive.
class FileServer {
 public:
  // bytes_per_second > 0 paces each connection like a CDN link.
  // tls: serve HTTPS with this context instead of plain HTTP.
  explicit FileServer(fs::path root, double bytes_per_second = 0, SSL_CTX* tls = nullptr)
      : root_(std::move(root)), pace_(bytes_per_second), tls_(tls) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~FileServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void accept_loop() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::thread([this, c] { serve(c); }).detach();
    }
  }
  void serve(int c) {
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::close(c);
        return;
      }
    }
    auto done = [&] {
      if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      ::close(c);
    };
    auto receive = [&](char* p, size_t n) -> ssize_t {
      return ssl ? SSL_read(ssl, p, static_cast<int>(n)) : ::recv(c, p, n, 0);
    };
    auto send_all = [&](const char* p, size_t n, int flags) {
      if (!ssl) return ::send(c, p, n, MSG_NOSIGNAL | flags) == static_cast<ssize_t>(n);
      return SSL_write(ssl, p, static_cast<int>(n)) == static_cast<int>(n);
    };
    std::string buf;
    char tmp[4096];
    std::vector<char> block(ssl ? 256 * 1024 : 0);
    for (;;) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = receive(tmp, sizeof tmp);
        if (n <= 0) {
          done();
          return;
        }
        buf.append(tmp, static_cast<size_t>(n));
      }
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      auto sp1 = head.find(' ');
      auto sp2 = head.find(' ', sp1 + 1);
      std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      path = path.substr(0, path.find('?'));
      fs::path file = root_ / fs::path(path).filename();
      int f = ::open(file.c_str(), O_RDONLY);
      if (f < 0) {
        const char* nf = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        send_all(nf, std::strlen(nf), 0);
        continue;
      }
      struct stat st {};
      ::fstat(f, &st);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(st.st_size) + "\r\n\r\n";
      send_all(reply.data(), reply.size(), MSG_MORE);
      off_t off = 0;
      auto start = std::chrono::steady_clock::now();
      while (off < st.st_size) {
        size_t want = static_cast<size_t>(st.st_size - off);
        if (pace_ > 0) {
          want = std::min<size_t>(want, 1 << 20);
          auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(off) / pace_));
          std::this_thread::sleep_until(due);
        }
        if (ssl) {
          ssize_t n = ::pread(f, block.data(), std::min(want, block.size()), off);
          if (n <= 0 || !send_all(block.data(), static_cast<size_t>(n), 0)) break;
          off += n;
          continue;
        }
        ssize_t n = ::sendfile(c, f, &off, want);
        if (n <= 0) break;
      }
      ::close(f);
    }
  }

  fs::path root_;
  double pace_ = 0;
  SSL_CTX* tls_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

dl::DownloadEnv bench_env(int port) {
  auto cfg = std::make_shared<vorlent::service::NetworkConfig>(*vorlent::service::NetworkConfig::defaults());
  cfg->pins[kHost] = "127.0.0.1:" + std::to_string(port);
  cfg->plain_http[kHost] = true;
  return dl::make_download_env(cfg);
}

// The engine against a TLS server: certificate checked against the test CA.
dl::DownloadEnv tls_env(int port) {
  auto cfg = std::make_shared<vorlent::service::NetworkConfig>(*vorlent::service::NetworkConfig::defaults());
  cfg->pins[kHost] = "127.0.0.1:" + std::to_string(port);
  cfg->ca_file = vorlent::testing::test_tls().cert_file;
  return dl::make_download_env(cfg);
}

SSL_CTX* server_tls() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  const auto& t = vorlent::testing::test_tls();
  if (!ctx || SSL_CTX_use_certificate_file(ctx, t.cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, t.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "TLS server setup failed\n");
    std::exit(1);
  }
  return ctx;
}

std::string engine_url(const std::string& name) {
  return std::string("https://") + kHost + "/" + name + "?deadline=1&upsig=x";
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Every timed run starts without the previous run's dirty pages still
// being written back, so no run pays for the one before it.
void settle() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The DASH pair against the slower stream alone, alternating; the same two
// fetches by two curl processes at once are the anchor, which shows what the
// machine's disk allows for two files written together.
void dash_pair(const dl::DownloadEnv& env, int port, const fs::path& outputs, const char* label) {
  fs::path out = outputs / "big.bin";
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::vector<double> alone_s, pair_s, curl_alone_s, curl_pair_s;
  auto clear = [&] {
    for (const char* n : {"big.bin", "v.bin", "a.bin"}) fs::remove(outputs / n);
    settle();
  };
  for (int run = 0; run < 3; ++run) {
    clear();
    auto t = std::chrono::steady_clock::now();
    dl::download_file_with_progress(env, engine_url("big.bin"), out);
    alone_s.push_back(seconds_since(t));

    clear();
    t = std::chrono::steady_clock::now();
    auto [v, a] = dl::download_dash_streams_parallel(env, engine_url("big.bin"), engine_url("audio.bin"),
                                                     outputs / "v.bin", outputs / "a.bin",
                                                     [](double, double, double) {});
    pair_s.push_back(seconds_since(t));
    if (!v || !a) std::printf("pair run failed\n");

    clear();
    t = std::chrono::steady_clock::now();
    vorlent::platform::run_program({"curl", "-s", "-o", out.string(), base + "big.bin"});
    curl_alone_s.push_back(seconds_since(t));

    clear();
    t = std::chrono::steady_clock::now();
    std::thread audio([&] {
      vorlent::platform::run_program({"curl", "-s", "-o", (outputs / "a.bin").string(), base + "audio.bin"});
    });
    vorlent::platform::run_program({"curl", "-s", "-o", (outputs / "v.bin").string(), base + "big.bin"});
    audio.join();
    curl_pair_s.push_back(seconds_since(t));
  }
  std::printf("DASH pair 1 GiB + 128 MiB, %s:\n  engine pair %.3f s, 1 GiB alone %.3f s, ratio %.3f (goal <= 1.10)\n"
              "  anchor: two curl processes %.3f s, curl alone %.3f s, ratio %.3f\n",
              label, median(pair_s), median(alone_s), median(pair_s) / median(alone_s),
              median(curl_pair_s), median(curl_alone_s), median(curl_pair_s) / median(curl_alone_s));
  clear();
}

// Child mode: fetch one file and print the peak RSS in KiB.
int child(int port, const std::string& name, const std::string& out) {
  dl::DownloadEnv env = bench_env(port);
  bool ok = dl::download_file_with_progress(env, engine_url(name), out, [](double) {});
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child")
    return child(std::atoi(argv[2]), argv[3], argv[4]);

  std::string tmpl = "/tmp/vorlent-download-bench-XXXXXX";
  fs::path root = ::mkdtemp(tmpl.data());
  fs::path served = root / "served";
  // VORLENT_BENCH_OUT puts the outputs elsewhere (for example on tmpfs, to
  // take the disk out of the figures).
  const char* out_env = std::getenv("VORLENT_BENCH_OUT");
  fs::path outputs = out_env ? fs::path(out_env) / fs::path(root).filename() : root / "out";
  fs::create_directories(served);
  fs::create_directories(outputs);
  std::printf("generating files in %s\n", root.c_str());
  make_file(served / "big.bin", 1024 * MiB);
  make_file(served / "audio.bin", 128 * MiB);
  make_file(served / "small.bin", 64 * MiB);

  {
    FileServer server(served);
    int port = server.port();
    dl::DownloadEnv env = bench_env(port);
    std::string curl_url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    fs::path out = outputs / "big.bin";
    const double gib = 1024.0 * MiB;

    std::vector<double> curl_s;
    std::vector<double> engine_s;
    for (int run = 0; run < 3; ++run) {
      fs::remove(out);
      settle();
      auto t = std::chrono::steady_clock::now();
      auto r = vorlent::platform::run_program({"curl", "-s", "-o", out.string(), curl_url});
      curl_s.push_back(seconds_since(t));
      if (!r.succeeded() || fs::file_size(out) != 1024 * MiB) std::printf("curl run failed\n");

      fs::remove(out);
      settle();
      t = std::chrono::steady_clock::now();
      bool ok = dl::download_file_with_progress(env, engine_url("big.bin"), out, [](double) {});
      engine_s.push_back(seconds_since(t));
      if (!ok || fs::file_size(out) != 1024 * MiB) std::printf("engine run failed\n");
      std::printf("run %d: curl %.3f s (%.0f MiB/s), engine %.3f s (%.0f MiB/s)\n", run + 1,
                  curl_s.back(), gib / MiB / curl_s.back(), engine_s.back(),
                  gib / MiB / engine_s.back());
    }
    double curl_tp = gib / median(curl_s);
    double engine_tp = gib / median(engine_s);
    std::printf("1 GiB median: curl %.0f MiB/s, engine %.0f MiB/s, ratio engine/curl %.3f (goal >= 0.95)\n",
                curl_tp / MiB, engine_tp / MiB, engine_tp / curl_tp);

    dash_pair(env, port, outputs, "loopback, unpaced");
    {
      FileServer paced(served, 256.0 * MiB);
      dash_pair(bench_env(paced.port()), paced.port(), outputs, "each connection paced at 256 MiB/s");
    }

    // Peak RSS of fresh processes.
    auto rss = [&](const std::string& name) {
      fs::remove(outputs / name);
      auto r = vorlent::platform::run_program(
          {fs::read_symlink("/proc/self/exe").string(), "--child", std::to_string(port), name,
           (outputs / name).string()});
      return r.succeeded() ? std::atol(r.output.c_str()) : -1L;
    };
    long small_kib = rss("small.bin");
    long big_kib = rss("big.bin");
    std::printf("peak RSS: 64 MiB fetch %.1f MiB, 1 GiB fetch %.1f MiB, difference %.1f MiB\n",
                small_kib / 1024.0, big_kib / 1024.0, (big_kib - small_kib) / 1024.0);
  }

  // Over TLS, as the CDN serves it: the same server code with encryption,
  // curl verifying the same certificate.
  {
    SSL_CTX* ctx = server_tls();
    {
      FileServer server(served, 0, ctx);
      const int port = server.port();
      dl::DownloadEnv env = tls_env(port);
      const std::string origin = std::string(kHost) + ":" + std::to_string(port);
      const std::string curl_url = "https://" + origin + "/big.bin";
      fs::path out = outputs / "big.bin";
      const double gib = 1024.0 * MiB;
      std::vector<double> curl_s, engine_s;
      for (int run = 0; run < 3; ++run) {
        fs::remove(out);
        settle();
        auto t = std::chrono::steady_clock::now();
        auto r = vorlent::platform::run_program(
            {"curl", "-s", "--cacert", vorlent::testing::test_tls().cert_file, "--resolve",
             origin + ":127.0.0.1", "-o", out.string(), curl_url});
        curl_s.push_back(seconds_since(t));
        if (!r.succeeded() || fs::file_size(out) != 1024 * MiB) std::printf("TLS curl run failed\n");

        fs::remove(out);
        settle();
        t = std::chrono::steady_clock::now();
        bool ok = dl::download_file_with_progress(env, engine_url("big.bin"), out, [](double) {});
        engine_s.push_back(seconds_since(t));
        if (!ok || !fs::exists(out) || fs::file_size(out) != 1024 * MiB)
          std::printf("TLS engine run failed\n");
        std::printf("TLS run %d: curl %.3f s (%.0f MiB/s), engine %.3f s (%.0f MiB/s)\n", run + 1,
                    curl_s.back(), gib / MiB / curl_s.back(), engine_s.back(),
                    gib / MiB / engine_s.back());
      }
      const double curl_tp = gib / median(curl_s), engine_tp = gib / median(engine_s);
      std::printf("1 GiB over TLS, median: curl %.0f MiB/s, engine %.0f MiB/s, ratio engine/curl "
                  "%.3f (goal >= 0.95)\n",
                  curl_tp / MiB, engine_tp / MiB, engine_tp / curl_tp);
    }
    SSL_CTX_free(ctx);
  }
  fs::remove_all(outputs);
  fs::remove_all(root);
  return 0;
}
