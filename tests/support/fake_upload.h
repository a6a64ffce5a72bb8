#pragma once
// The upload endpoints on a FakeService, from the sample replies: the
// creator host's cover, pre-upload, suggestions, submission and own
// submissions, and an upload host that reassembles what the chunks carry.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_service.h"

namespace vorlent::testing {

inline const char* kCreatorHost = "member.bilibili.com";
inline const char* kUposHost = "upos-cs-upcdntxa.bilivideo.com";
// The sample's upos_uri without "upos://".
inline const char* kUposPath = "/ugcfx2lf/n240728ad1p51if4g3ke4s3o95sznogy.mkv";
inline const char* kUploadName = "n240728ad1p51if4g3ke4s3o95sznogy";
inline const std::int64_t kSampleBizId = 500001630152509;

struct ChunkPut {
  int part_number = 0;
  std::int64_t chunk = 0, chunks = 0, size = 0, start = 0, end = 0, total = 0;
  std::string upload_id;
};

class FakeUpload {
 public:
  // Installs every upload endpoint; `chunk_size` goes into the pre-upload reply.
  FakeUpload(FakeService& fake, std::int64_t chunk_size = 10485760);

  // The bytes the chunks put together, at their offsets (file by file, the
  // fake keeps one buffer for the one upload path).
  std::string received() const;
  std::vector<ChunkPut> puts() const;
  std::size_t preuploads() const;
  // The pre-upload reply's chunk size from now on.
  void set_chunk_size(std::int64_t chunk_size);
  // Chunks of this part number answer 500 this many times first.
  void fail_part(int part_number, int times);
  // Chunk replies wait while held, those of the first `after` chunk
  // requests excepted; release lets them go.
  void hold_chunks(std::size_t after = 0);
  void release_chunks();
  std::size_t chunks_waiting() const;
  // The body of the n-th submission (0-based), parsed.
  nlohmann::json submission(std::size_t n = 0) const;

  FakeService& fake;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string received_;
  std::vector<ChunkPut> puts_;
  std::map<int, int> failures_;
  bool held_ = false;
  std::size_t hold_after_ = 0;
  std::size_t arrivals_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace vorlent::testing
