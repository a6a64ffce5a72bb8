/*
 * Runs an https server on a thread of its own and answers two paths, the update document and the
 * archive, with what the test last set. Tests choose the replies through set_config() and
 * set_archive() and read back the requests seen. Those calls and the handler share one mutex,
 * while the slow body's counter and stop flag are atomic because they are used outside it. An
 * archive request first uses up the failures asked for, and then gets the body in the way the Mode
 * says. network() gives a client the settings that lead here.
 */
#pragma once
// A local https update server (the test certificate, 127.0.0.1) with the
// replies the download cases need: plain, failing first, without a length,
// cut short, and a slow endless chunked body.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/network_config.h"
#include "support/test_tls.h"

namespace vorlent::testing {

// Noted for each request that reaches the handler, including those answered with 404 or 503.
struct SeenRequest {
  std::string path;
  std::string user_agent;
  bool had_cookie = false;
};

// Running from construction to destruction. The handler captures this, so the object has to stay
// in place.
class UpdateServer {
 public:
  // How the archive is sent. Plain and CutShort announce a length, Chunked and SlowEndless do not.
  // NotFound affects the archive only; the update document is still served.
  enum class Mode { Plain, Chunked, CutShort, SlowEndless, NotFound };

  // Binds to a free port before the thread starts, so port_ is known and parallel runs do not
  // collide. It returns once the server is running, so a first request cannot come too early.
  UpdateServer() {
    const TestTls& tls = test_tls();
    server_ = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    // Set before stop(), because the endless body would otherwise keep its connection busy and the
    // join could wait forever.
    stop_slow_ = true;
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string base() const { return "https://localhost:" + std::to_string(port_); }
  std::string archive_url() const { return base() + "/files/update.zip"; }

  // The network settings a run against this server uses.
  std::shared_ptr<service::NetworkConfig> network() const {
    // A copy of the defaults, so the changes below stay with this run.
    auto cfg = std::make_shared<service::NetworkConfig>(*service::NetworkConfig::defaults());
    cfg->ca_file = test_tls().cert_file;
    cfg->update_server = "localhost:" + std::to_string(port_);
    return cfg;
  }

  // `encodings`: the Content-Encoding headers of the body, already encoded.
  void set_config(std::string body, std::vector<std::string> encodings = {}) {
    std::lock_guard lock(mutex_);
    config_ = std::move(body);
    config_encodings_ = std::move(encodings);
  }
  // Replaces bytes, mode and failure count together under the lock. With failures_first = 2, two
  // requests get 503 and the third gets the archive.
  void set_archive(std::string bytes, Mode mode = Mode::Plain, int failures_first = 0) {
    std::lock_guard lock(mutex_);
    archive_ = std::move(bytes);
    mode_ = mode;
    failures_left_ = failures_first;
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int slow_pieces_sent() const { return slow_pieces_; }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.path, req.get_header_value("User-Agent"), req.has_header("Cookie")});
    if (req.path == "/update-config.json") {
      if (config_encodings_.empty()) {
        res.set_content(config_, "application/json");
        return;
      }
      // Through a provider: the server adds no encoding of its own.
      auto body = std::make_shared<std::string>(config_);
      for (const auto& e : config_encodings_) res.set_header("Content-Encoding", e);
      res.set_content_provider(body->size(), "application/json",
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(body->data() + offset, length);
                                 return true;
                               });
      return;
    }
    // Tested before the failure count, so a 404 does not use up one of the planned failures.
    if (req.path != "/files/update.zip" || mode_ == Mode::NotFound) {
      res.status = 404;
      return;
    }
    if (failures_left_ > 0) {
      --failures_left_;
      res.status = 503;
      return;
    }
    res.status = 200;
    // The providers run after this function has returned and released the lock. Sharing their own
    // copy keeps the bytes alive and unchanged if the test sets another archive meanwhile.
    auto body = std::make_shared<std::string>(archive_);
    switch (mode_) {
      case Mode::Plain:
        res.set_content(*body, "application/zip");
        break;
      case Mode::Chunked:
        res.set_chunked_content_provider("application/zip",
                                         [body](size_t offset, httplib::DataSink& sink) {
                                           // For 120000 bytes the pieces are 50000, 50000 and
                                           // 20000, and the last call also ends the body. An empty
                                           // archive ends in the first call.
                                           size_t n = std::min<size_t>(50000, body->size() - offset);
                                           if (n > 0) sink.write(body->data() + offset, n);
                                           if (offset + n >= body->size()) sink.done();
                                           return true;
                                         });
        break;
      case Mode::CutShort:
        // Announces the full size but sends half: of 1000 bytes, 500 go out at offset 0, and the
        // call at offset 500 returns false, which breaks off the reply.
        res.set_content_provider(body->size(), "application/zip",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= body->size() / 2) return false;
                                   sink.write(body->data(), body->size() / 2);
                                   return true;
                                 });
        break;
      case Mode::SlowEndless:
        res.set_chunked_content_provider("application/zip",
                                         [this](size_t, httplib::DataSink& sink) {
                                           if (stop_slow_) return false;
                                           // 1024 bytes every 20 ms, about 50 KB a second at most.
                                           std::string piece(1024, 'x');
                                           sink.write(piece.data(), piece.size());
                                           ++slow_pieces_;
                                           std::this_thread::sleep_for(
                                               std::chrono::milliseconds(20));
                                           return true;
                                         });
        break;
      // Already answered above; listed so that the switch names every mode.
      case Mode::NotFound:
        break;
    }
  }

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::string config_ = "{}";
  std::vector<std::string> config_encodings_;
  std::string archive_;
  Mode mode_ = Mode::Plain;
  int failures_left_ = 0;
  std::vector<SeenRequest> seen_;
  std::atomic<bool> stop_slow_{false};
  std::atomic<int> slow_pieces_{0};
};

}  // namespace vorlent::testing
