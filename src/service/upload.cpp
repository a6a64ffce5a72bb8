// Publishing a video: the cover, the chunked transfer to the upload host
// named by the pre-upload reply, the creator centre's suggestions, the
// submission and the account's own manuscripts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "common/log.h"
#include "service/api/upload_api.h"
#include "service/internal/client_core.h"
#include "service/login_crypto.h"

namespace vorlent::service {

namespace {

// 10 MiB (10 * 1024 * 1024), used when the pre-upload reply names no chunk size or one that is not
// positive.
constexpr std::int64_t kDefaultChunkSize = 10485760;
constexpr double kUploadHostTimeout = 60;  // init and complete
constexpr double kChunkTimeout = 300;
// Far above any cover the creator centre takes.
constexpr std::uintmax_t kMaxCoverBytes = 64u << 20;

bool ends_with(std::string_view s, std::string_view tail) {
  // The size test must come first: with a tail longer than s the subtraction would wrap around.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool starts_with(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

std::string normalise_endpoint(std::string e) {
  // The trailing "upos" is cut off, so "//host/upos" becomes "//host/". The slash left behind is
  // removed later by _upload_url.
  if (ends_with(e, "upos") || ends_with(e, "upos/")) {
    while (!e.empty() && e.back() == '/') e.pop_back();
    e.erase(e.size() - 4);
  }
  if (!starts_with(e, "//")) {
    // The scheme is dropped because _upload_url puts "https:" in front itself; an endpoint given
    // as http is therefore also reached over https.
    if (starts_with(e, "http://") || starts_with(e, "https://"))
      e = "//" + e.substr(e.find("://") + 3);
    else
      e = "//" + e;
  }
  return e;
}

// A reply as error text: the upload token masked, a body that was not JSON
// never quoted.
std::string reply_for_error(const Json& reply) {
  if (!reply.is_object()) return reply.is_discarded() ? "(非JSON回复)" : "(无效回复)";
  if (reply.contains("raw")) return "(非JSON回复)";
  // Works on a copy, so the caller's reply keeps its real token.
  Json shown = reply;
  if (shown.contains("auth")) shown["auth"] = "***";
  // The replace handler matters here: by default dump throws on invalid UTF-8, and that exception
  // would hide the failure being reported.
  return shown.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool in_service_domain(const std::string& host) {
  const std::string reg(kRegistrableDomain);
  // The dot in front makes this match whole labels only: "member.bilibili.com" is inside the
  // domain, "notbilibili.com" is not.
  return host == reg || ends_with(host, "." + reg);
}

bool truthy_or_text(const Json& j) {
  if (j.is_boolean()) return j.get<bool>();
  // Any non-empty text counts as set, even "0" or "false".
  if (j.is_string()) return !j.get<std::string>().empty();
  return as_int(j, 0) != 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BiliApiError("读取封面失败: " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A short text without control characters names a file; image bytes always
// carry some in their headers.
bool names_a_file(const std::string& text) {
  if (text.empty() || text.size() > 4096) return false;
  // The cast to unsigned is needed where char is signed: the bytes of a non-ASCII path would be
  // negative there and count as control characters. A JPEG starting FF D8 FF E0 00 is caught by
  // its zero byte, a PNG by the line breaks in its signature.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::int64_t cid_of(const std::string& upos_uri) {
  static const std::regex pattern(R"(/n(\d+)\.)");
  std::smatch m;
  if (!std::regex_search(upos_uri, m, pattern)) return 0;
  return as_int(Json(m[1].str()), 0);
}

Json json_reply(const HttpResponse& res, const std::string& what) {
  Json j = parse_json(res.body);
  // The error names the host and status but not the body. A reply that is valid JSON but reports a
  // failure passes through, and the caller has to check it.
  if (j.is_discarded())
    throw JsonParseError(what + " " + url_host(res.effective_url) + ", HTTP " +
                         std::to_string(res.status));
  return j;
}

}  // namespace

std::string UploadApi::_upload_url(const std::string& endpoint, const std::string& upos_uri) {
  std::string base = endpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!starts_with(base, "//")) base = "//" + base;
  std::string host = base.substr(2, base.find('/', 2) == std::string::npos
                                        ? std::string::npos
                                        : base.find('/', 2) - 2);
  // Limits the host to letters, digits, dots, hyphens and a port colon. A character such as "@" or
  // "?" would change which host the finished URL names, and the upload token is sent to that host.
  bool valid = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
  });
  if (!valid) throw BiliApiError("上传地址无效");
  // The documented form is upos://bucket/name; a bare path is accepted too.
  std::string path = upos_uri;
  if (starts_with(path, "upos://")) path = path.substr(7);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return "https:" + base + "/" + path;
}

std::string UploadApi::upload_cover(const std::string& image_data, bool check_size,
                                     int target_width, int target_height) {
  std::string csrf = core_._get_csrf();
  if (csrf.empty()) throw BiliApiError("上传封面需要登录");
  // Tested before the file-name check, since a short data URL has no control characters either and
  // would be taken for a path.
  if (starts_with(image_data, "data:image")) {
    // Sent as given, with its own media type.
    auto [reply, status] = core_._post_json_with_retry(url_of(Host::Creator, "/x/vu/web/cover/up"),
                                                 Params{{"cover", image_data}, {"csrf", csrf}});
    return text_at(_payload(std::move(reply), "上传封面"), "url");
  }
  // What is left is either a path or raw image bytes, told apart by content alone. A caller that
  // already knows it has a path can use upload_cover_file, which also checks type and size.
  std::string bytes = names_a_file(image_data) ? read_file(image_data) : image_data;
  return _upload_cover_bytes(std::move(bytes), check_size, target_width, target_height, csrf);
}

std::string UploadApi::upload_cover_file(const std::string& path, bool check_size,
                                          int target_width, int target_height) {
  std::string csrf = core_._get_csrf();
  if (csrf.empty()) throw BiliApiError("上传封面需要登录");
  namespace fs = std::filesystem;
  std::error_code ec;
  // Also false for a directory, or when the path cannot be examined, so these cases get the same
  // message as a missing file.
  if (!fs::is_regular_file(path, ec)) throw BiliApiError("读取封面失败: 文件不存在: " + path);
  const auto size = fs::file_size(path, ec);
  if (ec) throw BiliApiError("读取封面失败: " + ec.message() + ": " + path);
  if (size == 0) throw BiliApiError("读取封面失败: 文件为空: " + path);
  // Checked before the buffer is allocated, so a wrongly chosen huge file costs no memory. Exactly
  // 64 MiB is still accepted.
  if (size > kMaxCoverBytes) throw BiliApiError("读取封面失败: 文件过大: " + path);
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // Asking for the full size makes read fail when the file has become shorter since it was
  // measured, so a cut-off image is not sent.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)))
    throw BiliApiError("读取封面失败: 无法读取文件: " + path);
  return _upload_cover_bytes(std::move(bytes), check_size, target_width, target_height, csrf);
}

std::string UploadApi::_upload_cover_bytes(std::string bytes, bool check_size, int target_width,
                                            int target_height, const std::string& csrf) {
  if (check_size) {
    try {
      // A missing preparer is thrown into the same handler as one that fails. In both cases the
      // assignment below does not happen, and the upload goes on with the original bytes;
      // preparing the image is optional.
      if (!cover_preparer) throw std::runtime_error("no image codec");
      bytes = cover_preparer(bytes, target_width, target_height);
    } catch (const std::exception& e) {
      log_warning(std::string("封面预处理失败，使用原图: ") + e.what());
    }
  }
  std::string cover = "data:image/jpeg;base64," + base64_encode(bytes);
  auto [reply, status] = core_._post_json_with_retry(url_of(Host::Creator, "/x/vu/web/cover/up"),
                                               Params{{"cover", cover}, {"csrf", csrf}});
  return text_at(_payload(std::move(reply), "上传封面"), "url");
}

std::string UploadApi::_upload_name(const std::string& upos_uri) {
  std::string name = upos_uri;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto dot = name.find('.'); dot != std::string::npos) name = name.substr(0, dot);
  return name;
}

Json UploadApi::preupload(const std::string& filename, std::int64_t filesize,
                           const std::string& profile) {
  auto [reply, status] = core_._get_json_with_retry(url_of(Host::Creator, "/preupload"),
                                              {{"name", filename},
                                               {"r", "upos"},
                                               {"profile", profile},
                                               {"ssl", "0"},
                                               {"version", "2.14.0"},
                                               {"build", "2140000"},
                                               {"size", filesize}});
  // The HTTP status is not looked at; a reply counts as good when it has a non-empty upos_uri,
  // which all later steps need.
  if (!reply.is_object() || reply.empty() || text_at(reply, "upos_uri").empty())
    throw BiliApiError("预上传失败: " + reply_for_error(reply));
  // Normalised inside the returned reply, so that init_upload, upload_chunk and complete_upload
  // can all be given the same endpoint.
  if (reply.contains("endpoint")) reply["endpoint"] = normalise_endpoint(text_at(reply, "endpoint"));
  return reply;
}

std::string UploadApi::init_upload(const std::string& endpoint, const std::string& upos_uri,
                                    const std::string& auth, std::int64_t filesize,
                                    std::int64_t chunk_size, std::int64_t biz_id) {
  HttpRequest req;
  req.method = "POST";
  // The documented form carries the sizes in the query; the body keeps them too.
  req.url = _upload_url(endpoint, upos_uri) + "?uploads&output=json&profile=ugcfx%2Fbup" +
            "&filesize=" + std::to_string(filesize) + "&partsize=" + std::to_string(chunk_size) +
            "&biz_id=" + std::to_string(biz_id);
  req.headers = {{"X-Upos-Auth", auth}};
  req.body = Json{{"filesize", filesize}, {"partsize", chunk_size}, {"biz_id", biz_id}}.dump();
  req.content_type = "application/json";
  req.timeout_seconds = kUploadHostTimeout;
  // The cookie jar is used only for hosts inside the service's own domain. An upload host
  // elsewhere gets the X-Upos-Auth token but not the account's cookies.
  req.use_jar = in_service_domain(url_host(req.url));
  Json reply = json_reply(core_.sess->send(req), "POST");
  // This id ties the steps together: each upload_chunk call and the final complete_upload must
  // pass the same one.
  std::string upload_id = text_at(reply, "upload_id");
  if (upload_id.empty()) throw BiliApiError("初始化上传失败: " + reply_for_error(reply));
  return upload_id;
}

std::string UploadApi::upload_chunk(const std::string& endpoint, const std::string& upos_uri,
                                     const std::string& auth, const std::string& upload_id,
                                     std::string chunk_data, int part_number,
                                     std::int64_t total_size, int max_retries, double retry_delay,
                                     std::int64_t chunks, std::int64_t start) {
  HttpRequest req;
  req.method = "PUT";
  req.url = _upload_url(endpoint, upos_uri);
  const auto size = static_cast<std::int64_t>(chunk_data.size());  // before the body takes it
  // partNumber counts from 1 and chunk from 0, and end is the position just after the last byte.
  // With 10 MiB chunks, a full part 3 has chunk 2, start 20971520 and end 31457280.
  req.query = {{"partNumber", part_number}, {"uploadId", upload_id},
               {"chunk", part_number - 1},  {"chunks", chunks},
               {"size", size},              {"start", start},
               {"end", start + size},       {"total", total_size},
               {"output", "json"}};
  req.headers = {{"X-Upos-Auth", auth}, {"Content-Type", "application/octet-stream"}};
  req.body = std::move(chunk_data);
  req.content_type = "application/octet-stream";
  req.timeout_seconds = kChunkTimeout;
  req.use_jar = in_service_domain(url_host(req.url));

  // Zero or a negative max_retries still means one try. The same request object, body included,
  // serves all tries.
  const int tries = std::max(1, max_retries);
  std::string last_error;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    try {
      HttpResponse res = core_.sess->send(req);
      // Each status outside 2xx leads to another try, client errors such as 403 included.
      if (res.status < 200 || res.status >= 300) {
        last_error = "上传分片失败: HTTP " + std::to_string(res.status);
      } else if (const std::string* etag = res.header("ETag"); etag && !etag->empty()) {
        std::string tag = *etag;
        // HTTP puts an ETag in quotes; the part list carries the bare tag.
        tag.erase(std::remove(tag.begin(), tag.end(), '"'), tag.end());
        return tag;
      } else if (res.body.find("MULTIPART_PUT_SUCCESS") != std::string::npos) {
        // The host's documented success reply carries no tag; the part list
        // then names each part "etag", as the service's own uploader does.
        return "etag";
      } else {
        last_error = "上传分片失败: 未返回ETag";
      }
    } catch (const HttpError& e) {
      last_error = e.what();
    }
    log_warning("chunk " + std::to_string(part_number) + " try " + std::to_string(attempt) +
                " failed: " + last_error);
    // No pause after the last try. With the 10 tries and 3 seconds that upload_video_file passes,
    // a chunk that keeps failing sleeps nine times, 27 seconds in all.
    if (attempt < tries) core_.rt.sleep(retry_delay);
  }
  throw BiliApiError("上传分片" + std::to_string(part_number) + "失败（已重试" +
                     std::to_string(max_retries) + "次）: " + last_error);
}

Json UploadApi::complete_upload(const std::string& endpoint, const std::string& upos_uri,
                                 const std::string& auth, const std::string& upload_id,
                                 const Json& parts, const std::string& name,
                                 std::optional<std::int64_t> biz_id) {
  HttpRequest req;
  req.method = "POST";
  req.url = _upload_url(endpoint, upos_uri);
  req.query = {{"output", "json"},
               {"name", name},
               {"profile", "ugcfx/bup"},
               {"uploadId", upload_id},
               {"biz_id", biz_id ? Json(*biz_id) : Json("")}};
  req.headers = {{"X-Upos-Auth", auth}, {"Content-Type", "application/json"}};
  req.body = Json{{"parts", parts}}.dump();
  req.content_type = "application/json";
  req.timeout_seconds = kUploadHostTimeout;
  req.use_jar = in_service_domain(url_host(req.url));
  Json reply = json_reply(core_.sess->send(req), "POST");
  // A missing OK reads as 0 and so counts as failure. Until this call succeeds the chunks are not
  // joined into a finished upload.
  if (int_at(reply, "OK", 0) != 1) throw BiliApiError("完成上传失败: " + reply_for_error(reply));
  return reply;
}

// Runs the whole transfer: preupload, init_upload, the chunks on several threads, then
// complete_upload. Workers take chunk numbers from a shared counter and report through a queue,
// while the calling thread alone collects tags and decides on failure. It blocks until all workers
// have ended. on_progress is called on worker threads, one call at a time.
Json UploadApi::upload_video_file(const std::string& filepath, const UploadProgress& on_progress,
                                   int max_workers) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(filepath, ec)) throw BiliApiError("文件不存在: " + filepath);
  const std::int64_t file_size = static_cast<std::int64_t>(fs::file_size(filepath, ec));
  if (ec) throw BiliApiError("文件不存在: " + filepath);
  // An empty file would complete an upload without parts.
  if (file_size == 0) throw BiliApiError("文件为空: " + filepath);
  const fs::path p(filepath);
  const std::string base_name = p.filename().string();

  Json pre = preupload(base_name, file_size);
  const std::string auth = text_at(pre, "auth");
  const std::string upos_uri = text_at(pre, "upos_uri");
  const std::string endpoint = text_at(pre, "endpoint");
  if (auth.empty() || upos_uri.empty() || endpoint.empty())
    throw BiliApiError("预上传失败: " + reply_for_error(pre));
  std::int64_t chunk_size = int_at(pre, "chunk_size", kDefaultChunkSize);
  if (chunk_size <= 0) chunk_size = kDefaultChunkSize;
  const std::int64_t biz_id = int_at(pre, "biz_id", 0);
  const std::string upload_id = init_upload(endpoint, upos_uri, auth, file_size, chunk_size, biz_id);

  // Rounds up: 25 MiB in 10 MiB chunks gives 3, the last one 5 MiB long. The product i *
  // chunk_size below stays under file_size for every valid index.
  const std::int64_t chunk_count = (file_size + chunk_size - 1) / chunk_size;
  // One worker's report on one chunk. Each chunk that is taken yields exactly one, whether it
  // worked or not.
  struct Finished {
    std::int64_t index;
    bool ok;
    std::string text;  // the tag, or the failure
  };
  // Guards both `finished` and `running`, so the calling thread sees a consistent pair when it
  // decides whether to wait.
  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  std::deque<Finished> finished;
  int running = 0;
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> abandon{false};
  std::mutex progress_mutex;  // guards `uploaded` and the callback
  std::int64_t uploaded = 0;
  const auto started = std::chrono::steady_clock::now();

  auto worker = [&] {
    while (!abandon) {
      // The atomic increment gives each index to one worker only. The counter may run past
      // chunk_count, once for each worker that finds nothing left.
      const std::int64_t i = next++;
      if (i >= chunk_count) break;
      const std::int64_t offset = i * chunk_size;
      const std::int64_t length = std::min(chunk_size, file_size - offset);
      Finished result{i, false, {}};
      try {
        // Read when sent, so that only the chunks in flight are in memory.
        std::string data(static_cast<size_t>(length), '\0');
        // Each chunk opens its own stream, so workers share no file position.
        std::ifstream in(filepath, std::ios::binary);
        in.seekg(offset);
        in.read(data.data(), length);
        // A short read means the file shrank during the upload. Failing here avoids sending a
        // chunk padded with the zeros the buffer was filled with.
        if (!in || in.gcount() != length) throw BiliApiError("读取文件失败: " + filepath);
        result.text = upload_chunk(endpoint, upos_uri, auth, upload_id, std::move(data),
                                   static_cast<int>(i + 1), file_size, 10, 3, chunk_count, offset);
        result.ok = true;
        // Held until the try block ends, callback included, so the reported total never goes
        // backwards. A slow callback therefore delays other workers that finish a chunk.
        std::lock_guard lock(progress_mutex);
        uploaded += length;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The average since the start in MiB per second, not the current rate; 20 MiB after 4
        // seconds gives 5.0.
        double speed = seconds > 0 ? uploaded / 1048576.0 / seconds : 0.0;
        if (on_progress) {
          // An exception from the callback is caught here, because the outer handler would mark a
          // chunk that has already arrived as failed.
          try {
            on_progress(uploaded, file_size, speed);
          } catch (const std::exception& e) {
            log_warning(std::string("upload progress callback failed: ") + e.what());
          }
        }
      } catch (const std::exception& e) {
        result.ok = false;
        result.text = e.what();
      }
      // The progress lock was released when the try block ended, so a worker never holds both
      // mutexes.
      std::lock_guard lock(queue_mutex);
      finished.push_back(std::move(result));
      queue_cv.notify_all();
    }
    std::lock_guard lock(queue_mutex);
    // Counted down under the queue lock after the worker's last report is queued. Once `running`
    // is 0, no further report can arrive.
    --running;
    queue_cv.notify_all();
  };

  // At least one worker and never more than there are chunks: 8 requested for 3 chunks gives 3,
  // and 0 requested gives 1.
  const int workers =
      static_cast<int>(std::min<std::int64_t>(std::max(1, max_workers), std::max<std::int64_t>(chunk_count, 0)));
  std::vector<std::thread> pool;
  // Set before the first thread starts. Set afterwards, it could overwrite the countdown of a
  // worker that had already ended, and the wait below would never finish.
  running = workers;
  for (int w = 0; w < workers; ++w) pool.emplace_back(worker);

  std::vector<std::string> tags(static_cast<size_t>(chunk_count));
  std::optional<std::string> failure;
  {
    std::unique_lock lock(queue_mutex);
    while (true) {
      // The wait gives up the mutex while it sleeps, which lets workers queue their reports. The
      // condition also covers a worker ending without a new report.
      queue_cv.wait(lock, [&] { return !finished.empty() || running == 0; });
      while (!finished.empty()) {
        Finished f = std::move(finished.front());
        finished.pop_front();
        if (f.ok) {
          // Chunks finish in any order; storing by index puts the tags back in file order.
          tags[static_cast<size_t>(f.index)] = std::move(f.text);
        } else if (!failure) {
          // Chunks not yet started are abandoned; those in flight finish.
          failure = std::move(f.text);
          // Workers test this before taking another chunk. Only the first failure's text is kept,
          // and later reports are still drained.
          abandon = true;
        }
      }
      // Checked after the queue is drained and with the lock still held, so no report can be
      // missed in between.
      if (running == 0) break;
    }
  }
  // Must come before the throw below: the workers use this function's locals by reference, and
  // destroying a joinable std::thread ends the program.
  for (auto& t : pool) t.join();
  if (failure) throw BiliApiError(*failure);

  Json parts = Json::array();
  // Reached only when every chunk succeeded, so each tag is filled. Part numbers ascend from 1 and
  // match those upload_chunk sent.
  for (size_t i = 0; i < tags.size(); ++i)
    parts.push_back({{"partNumber", static_cast<std::int64_t>(i + 1)}, {"eTag", tags[i]}});
  complete_upload(endpoint, upos_uri, auth, upload_id, parts, base_name, biz_id);

  // The creator centre knows the file by the upload host's name for it and
  // by the pre-upload's biz_id; the digits after "/n" of older upos names
  // stand in only when there is no biz_id.
  const std::int64_t cid = biz_id != 0 ? biz_id : cid_of(upos_uri);
  // filename is the upload host's name and title the local one, both without extension: "clip.mp4"
  // stored as "n12.mp4" gives "n12" and "clip".
  return {{"filename", _upload_name(upos_uri)}, {"title", p.stem().string()}, {"desc", ""}, {"cid", cid}};
}

Json UploadApi::predict_types(const std::string& filename, const std::string& title,
                               const std::string& upload_id) {
  auto [reply, status] = core_._post_json_with_retry(
      url_of(Host::Creator, "/x/vupre/web/archive/types/predict"),
      Params{{"filename", filename}, {"title", title}, {"upload_id", upload_id}, {"csrf", core_._get_csrf()}});
  // Suggestions are optional, so a refused request gives an empty list and not an error. A missing
  // code reads as -1 and counts as refused.
  if (as_int(member(reply, "code"), -1) != 0) return Json::array();
  const Json& data = member(reply, "data");
  // The list may be `data` itself or sit in its "types" member. Returning by value copies it out
  // before the local reply is destroyed.
  if (data.is_array()) return data;
  if (data.is_object() && member(data, "types").is_array()) return member(data, "types");
  return Json::array();
}

Json UploadApi::predict_tags(const std::string& upload_id, std::int64_t subtype_id,
                              const std::string& title, const std::string& description) {
  auto [reply, status] = core_._get_json_with_retry(url_of(Host::Creator, "/x/vupre/web/tag/recommend"),
                                              {{"upload_id", upload_id},
                                               {"subtype_id", subtype_id},
                                               {"title", title},
                                               {"description", description}});
  // Same rules as predict_types: a non-zero or missing code gives an empty list, and the tags may
  // sit in `data` or in its "tags" member.
  if (as_int(member(reply, "code"), -1) != 0) return Json::array();
  const Json& data = member(reply, "data");
  if (data.is_array()) return data;
  if (data.is_object() && member(data, "tags").is_array()) return member(data, "tags");
  return Json::array();
}

Json UploadApi::submit_video(const Json& videos, const std::string& cover, const std::string& title,
                              int copyright, std::int64_t tid, const std::string& tag,
                              const std::string& desc, const Json& options) {
  std::string csrf = core_._get_csrf();
  if (csrf.empty()) throw BiliApiError("提交稿件需要登录");
  // References into options, so options must stay alive until the body is built. Only null is
  // replaced by a default: an open_elec of 0 given by the caller is sent as 0, while a missing one
  // becomes 1.
  const Json& dynamic = member(options, "dynamic");
  const Json& open_elec = member(options, "open_elec");
  // The creator centre takes the manuscript as JSON, so that each video
  // record arrives whole; csrf goes in the query as well.
  Json body = {{"copyright", copyright},
               {"videos", videos.is_array() ? videos : Json::array()},
               {"cover", cover},
               {"title", title},
               {"tid", tid},
               {"tag", tag},
               {"desc_format_id", 0},
               {"desc", desc},
               {"recreate", -1},
               {"dynamic", dynamic.is_null() ? Json("") : dynamic},
               {"interactive", 0},
               {"open_elec", open_elec.is_null() ? Json(1) : open_elec},
               {"csrf", csrf}};
  if (copyright == 2) {
    const Json& source = member(options, "source");
    body["source"] = source.is_null() ? Json("") : source;
  }
  // These flags are left out when off; they are not sent as 0.
  if (truthy_or_text(member(options, "dolby"))) body["dolby"] = 1;
  if (truthy_or_text(member(options, "lossless_music"))) body["lossless_music"] = 1;
  const Json& subtitle = member(options, "subtitle");
  // Null, an empty text and an empty object all mean no subtitle settings, and the member is left
  // out.
  if (!subtitle.is_null() && !(subtitle.is_string() && subtitle.get<std::string>().empty()) &&
      !(subtitle.is_object() && subtitle.empty()))
    body["subtitle"] = subtitle;
  // The form parameters are nullopt because the manuscript travels as the JSON body. The token is
  // escaped by hand, since it is appended to the URL as text.
  auto [reply, status] = core_._post_json_with_retry(
      url_of(Host::Creator, "/x/vu/web/add/v3") + "?csrf=" + percent_encode(csrf), std::nullopt, body);
  return _payload(std::move(reply), "提交稿件");
}

Json UploadApi::get_my_videos(int pn, int ps) {
  auto [reply, status] = core_._get_json_with_retry(url_of(Host::Creator, "/x/web/archives"),
                                              {{"pn", pn}, {"ps", ps}, {"coop", 1}, {"interactive", 1}});
  return _payload(std::move(reply), "获取投稿列表");
}

std::string UploadApi::get_state_text(int state) {
  static const std::pair<int, const char*> kStates[] = {
      {1, "橙色通过"},      {0, "开放浏览"},    {-1, "待审"},        {-2, "被打回"},
      {-3, "网警锁定"},     {-4, "被锁定"},     {-5, "管理员锁定"},  {-6, "修复待审"},
      {-7, "暂缓审核"},     {-8, "补档待审"},   {-9, "等待转码"},    {-10, "延迟审核"},
      {-11, "视频源待修"},  {-12, "转储失败"},  {-13, "允许评论待审"}, {-14, "临时回收站"},
      {-15, "分发中"},      {-16, "转码失败"},  {-20, "创建未提交"}, {-30, "创建已提交"},
      {-40, "定时发布"},    {-50, "仅自己可见"}, {-100, "用户删除"}};
  // The listed codes have gaps, and an unlisted one keeps its number in the text: -17 gives
  // "未知状态(-17)".
  for (const auto& [code, text] : kStates)
    if (code == state) return text;
  return "未知状态(" + std::to_string(state) + ")";
}

}  // namespace vorlent::service
