/*
 * Sets up a FakeService to play a whole upload: sample replies for the other endpoints, and a PUT
 * handler that may hold or fail a chunk before writing its body into one buffer. That handler and
 * the test's accessors share the counters, failure map and buffer under one mutex. The handler
 * keeps `this`, so the object has to outlive the requests that reach it.
 */
#include "support/fake_upload.h"

namespace vorlent::testing {

namespace {
// A missing, non-numeric or overflowing parameter gives -1, which as a start offset keeps the body
// out of the buffer.
std::int64_t num(const LoggedRequest& r, const char* name) {
  try {
    return std::stoll(r.param(name));
  } catch (...) {
    return -1;
  }
}
}  // namespace

void FakeUpload::set_chunk_size(std::int64_t chunk_size) {
  nlohmann::json pre = sample_json("member.bilibili.com/preupload.json");
  pre["chunk_size"] = chunk_size;
  fake.on("GET", kCreatorHost, "/preupload", Reply::json(pre));
}

FakeUpload::FakeUpload(FakeService& f, std::int64_t chunk_size) : fake(f) {
  set_chunk_size(chunk_size);
  fake.on("POST", kCreatorHost, "/x/vu/web/cover/up", Reply::sample("member.bilibili.com/x/vu/web/cover/up.json"));
  fake.on("POST", kCreatorHost, "/x/vu/web/add/v3", Reply::sample("member.bilibili.com/x/vu/web/add/v3.json"));
  fake.on("POST", kCreatorHost, "/x/vupre/web/archive/types/predict",
          Reply::sample("member.bilibili.com/x/vupre/web/archive/types/predict.json"));
  fake.on("GET", kCreatorHost, "/x/vupre/web/tag/recommend",
          Reply::sample("member.bilibili.com/x/vupre/web/tag/recommend.json"));
  // Init and complete share the upload URL; the query tells them apart.
  fake.on("POST", kUposHost, kUposPath, [](const LoggedRequest& r) {
    if (r.query.count("uploads")) return Reply::sample("upos-cs-upcdntxa.bilivideo.com/upos_uri.init.json");
    return Reply::sample("upos-cs-upcdntxa.bilivideo.com/upos_uri.complete.json");
  });
  fake.on("PUT", kUposHost, kUposPath, [this](const LoggedRequest& r) {
    ChunkPut p;
    p.part_number = static_cast<int>(num(r, "partNumber"));
    p.chunk = num(r, "chunk");
    p.chunks = num(r, "chunks");
    p.size = num(r, "size");
    p.start = num(r, "start");
    p.end = num(r, "end");
    p.total = num(r, "total");
    p.upload_id = r.param("uploadId");
    std::unique_lock lock(mutex_);
    // Counted from construction, not from hold_chunks: with `after` 2, arrivals 0 and 1 pass and
    // arrival 2 waits.
    const std::size_t arrival = arrivals_++;
    ++waiting_;
    // Waiting gives up the mutex, so other chunks and the accessors can go on meanwhile.
    cv_.wait(lock, [&] { return !held_ || arrival < hold_after_; });
    --waiting_;
    // A failed chunk is not recorded: after fail_part(3, 2), the third try of part 3 is the first
    // in puts_.
    if (auto it = failures_.find(p.part_number); it != failures_.end() && it->second > 0) {
      --it->second;
      return Reply::status_only(500);
    }
    puts_.push_back(p);
    // Chunks may land in any order: 5 bytes at offset 10 make the buffer 15 long, with zero bytes
    // in the gap until it is filled. A resent chunk overwrites its own place.
    if (p.start >= 0 && p.start <= (std::int64_t{1} << 32)) {
      auto end = static_cast<std::size_t>(p.start) + r.body.size();
      if (received_.size() < end) received_.resize(end);
      received_.replace(static_cast<std::size_t>(p.start), r.body.size(), r.body);
    }
    // The documented reply carries no ETag; the client then names the part "etag".
    return Reply::sample("upos-cs-upcdntxa.bilivideo.com/upos_uri.chunk.txt");
  });
}

std::string FakeUpload::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<ChunkPut> FakeUpload::puts() const {
  std::lock_guard lock(mutex_);
  return puts_;
}

std::size_t FakeUpload::preuploads() const { return fake.requests_to("/preupload").size(); }

void FakeUpload::fail_part(int part_number, int times) {
  std::lock_guard lock(mutex_);
  failures_[part_number] = times;
}

void FakeUpload::hold_chunks(std::size_t after) {
  std::lock_guard lock(mutex_);
  held_ = true;
  hold_after_ = after;
}

void FakeUpload::release_chunks() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  cv_.notify_all();
}

std::size_t FakeUpload::chunks_waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

// Gives null when fewer than n + 1 submissions came, and a discarded value, not an exception, for
// a body that is not JSON.
nlohmann::json FakeUpload::submission(std::size_t n) const {
  auto reqs = fake.requests_to("/x/vu/web/add/v3");
  if (n >= reqs.size()) return nullptr;
  return nlohmann::json::parse(reqs[n].body, nullptr, false);
}

}  // namespace vorlent::testing
