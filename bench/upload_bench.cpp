// Peak memory of a large chunked upload: a child process uploads a
// generated file through the upload worker to a loopback https stand-in of
// the creator and upload hosts, and reports its peak RSS; the anchor,
// measured side by side, is a child that builds the same client and asks
// the creator host once, without sending the file.
// Usage: upload_bench [size in MiB]   (default: 1024)
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "service/bili_api.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"
#include "upload/upload_job.h"

namespace fs = std::filesystem;
using namespace vorlent;

namespace {

// Sent to the client as the chunk size in the preupload answer, and used again as the unit of the
// final report.
constexpr std::int64_t kChunk = 10485760;
// Must match the path in the `upos_uri` of the preupload answer, since the chunk requests are
// expected here.
const char* kUposPath = "/ugcfx2lf/n240728ad1p51if4g3ke4s3o95sznogy.mkv";

// Runs as its own process, so the server's memory does not count towards either measured child. It
// leaves through _exit and never returns into main.
[[noreturn]] void serve(int port_pipe) {
  const auto& tls = testing::test_tls();
  httplib::SSLServer server(tls.cert_file.c_str(), tls.key_file.c_str());
  server.new_task_queue = [] { return new httplib::ThreadPool(8); };
  auto json = [](httplib::Response& res, const std::string& body) { res.set_content(body, "application/json"); };
  server.Get("/preupload", [&](const httplib::Request&, httplib::Response& res) {
    json(res, R"({"OK":1,"auth":"a","biz_id":1,"chunk_size":)" + std::to_string(kChunk) +
                  R"(,"endpoint":"//upos-cs-upcdntxa.bilivideo.com","upos_uri":"upos://ugcfx2lf/n240728ad1p51if4g3ke4s3o95sznogy.mkv"})");
  });
  server.Post("/x/vu/web/cover/up", [&](const httplib::Request&, httplib::Response& res) {
    json(res, R"({"code":0,"data":{"url":"https://archive.biliimg.com/c.jpg"}})");
  });
  server.Post("/x/vu/web/add/v3", [&](const httplib::Request&, httplib::Response& res) {
    json(res, R"({"code":0,"data":{"aid":1,"bvid":"BV181vnexEmB"}})");
  });
  server.Post(kUposPath, [&](const httplib::Request& req, httplib::Response& res) {
    // The same path receives two kinds of POST: one with `uploads` opens the upload and gets an
    // id, and one without it gets a bare success.
    json(res, req.has_param("uploads") ? R"({"OK":1,"upload_id":"u"})" : R"({"OK":1})");
  });
  // Taking a ContentReader streams the body in pieces, so a chunk is never held whole in the
  // server. Returning true asks for the next piece.
  server.Put(kUposPath, [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    reader([](const char*, size_t) { return true; });  // counted, not kept
    res.set_content("MULTIPART_PUT_SUCCESS", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  // Written only after the port is bound. The parent blocks on this pipe, so it cannot learn a
  // port that is not yet taken.
  if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(1);
  server.listen_after_bind();
  _exit(0);
}

std::shared_ptr<service::NetworkConfig> config_for(int port) {
  auto cfg = std::make_shared<service::NetworkConfig>(*service::NetworkConfig::defaults());
  // These are the host names the client asks for. Pinning each to the loopback port keeps the
  // requests on this machine, including those to the upload endpoint named by preupload.
  for (const char* host : {"member.bilibili.com", "upos-cs-upcdntxa.bilivideo.com", "api.bilibili.com"})
    cfg->pins[host] = "127.0.0.1:" + std::to_string(port);
  cfg->ca_file = testing::test_tls().cert_file;
  return cfg;
}

// Runs `work` in a child; its peak RSS in KiB, or -1.
long peak_rss_of(const std::function<bool()>& work, double* seconds) {
  // The child has its own copy of memory after the fork, so its results have to come back through
  // a pipe.
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    auto start = std::chrono::steady_clock::now();
    bool ok = work();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    // ru_maxrss is a high-water mark, so reading it after the work still shows the peak, even if
    // memory has been released since.
    getrusage(RUSAGE_SELF, &ru);
    // Both values travel as `long`, the time in whole milliseconds: 1.2345 s is sent as 1234 and
    // read back as 1.234.
    long out[2] = {ok ? ru.ru_maxrss : -1, static_cast<long>(s * 1000)};
    if (write(p[1], out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early causes an end of file in the read
  // below instead of an endless wait.
  close(p[1]);
  long in[2] = {-1, 0};
  // A short or empty read means the child did not report, and is turned into the same -1 as failed
  // work.
  if (read(p[0], in, sizeof in) != sizeof in) in[0] = -1;
  close(p[0]);
  waitpid(pid, nullptr, 0);
  if (seconds) *seconds = in[1] / 1000.0;
  return in[0];
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const testing::TempFolder folder("upload-bench");
  const fs::path& dir = folder.path();
  const fs::path video = dir / "video.mp4", cover = dir / "cover.jpg";
  {
    // The enclosing scope closes the file, which flushes it, before any child opens it.
    std::ofstream out(video, std::ios::binary);
    // One block of 1 MiB is refilled for each write. `x` carries on between blocks, so their
    // contents differ and the parent stays small whatever the video size.
    std::string block(1 << 20, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::int64_t i = 0; i < mib; ++i) {
      for (auto& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::ofstream(cover, std::ios::binary) << std::string(1000, 'c');
  }
  (void)testing::test_tls();  // made before any fork, shared by the children
  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 1;
  pid_t server = fork();
  if (server == 0) serve(port_pipe[1]);
  int port = 0;
  // Blocks until the server has bound its port. A zero or negative port counts as a failed start.
  if (read(port_pipe[0], &port, sizeof port) != sizeof port || port <= 0) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Called inside each child, so the client's memory belongs to the process being measured.
  auto make_client = [port] {
    auto c = std::make_unique<service::BiliClient>(std::nullopt, 1, 0.5, service::Runtime::real(), config_for(port));
    c->set_cookies_from_dict({{"SESSDATA", "s"}, {"bili_jct", "j"}});
    return c;
  };
  double anchor_s = 0, upload_s = 0;
  // Runs before the upload and in a separate process, so neither peak can include the other's
  // allocations.
  long anchor = peak_rss_of(
      [&] {
        auto client = make_client();
        // One request over TLS, so that libcurl and OpenSSL are in memory.
        return !client->preupload("video.mp4", mib << 20).empty();
      },
      &anchor_s);
  long uploaded = peak_rss_of(
      [&] {
        auto client = make_client();
        // Only the file's path is handed over. Memory used for its contents therefore comes from
        // the upload itself.
        upload::UploadRecord r;
        r.video_files = {video.string()};
        r.cover_path = cover.string();
        r.title = "bench";
        r.tid = 17;
        r.tag = "t";
        upload::UploadFlags flags;
        auto outcome = upload::run_upload(*client, r, flags, {});
        if (outcome.kind != upload::UploadOutcome::Kind::Submitted)
          std::fprintf(stderr, "upload failed: %s\n", outcome.error.c_str());
        // Any outcome other than Submitted makes the child report -1, so the peak of a partial
        // upload is never printed.
        return outcome.kind == upload::UploadOutcome::Kind::Submitted;
      },
      &upload_s);
  // The server listens until it is told to stop. It is ended and reaped before the results are
  // checked, so a failed measurement does not leave it running.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (anchor < 0 || uploaded < 0) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  // 10240 KiB. An upload peak 40960 KiB above the anchor is thus printed as 40.0 MiB and 4.00
  // chunk sizes.
  const double chunk_kib = kChunk / 1024.0;
  std::printf("upload of %lld MiB in %.1f s (%.0f MiB/s)\n", static_cast<long long>(mib), upload_s,
              upload_s > 0 ? mib / upload_s : 0.0);
  std::printf("peak RSS: upload %.1f MiB, anchor %.1f MiB (client and one request, %.2f s)\n", uploaded / 1024.0,
              anchor / 1024.0, anchor_s);
  std::printf("above the anchor: %.1f MiB = %.2f chunk sizes (goal: about 4); ratio %.2fx\n",
              (uploaded - anchor) / 1024.0, (uploaded - anchor) / chunk_kib,
              static_cast<double>(uploaded) / static_cast<double>(anchor));
  return 0;
}
