// The chunked upload against a fake upload host, and the creator centre's
// calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "service/bili_api.h"
#include "service/login_crypto.h"
#include "support/client_fixture.h"
#include "support/fake_service.h"
#include "support/temp_folder.h"

using namespace vorlent::service;
using vorlent::testing::FakeRuntime;
using vorlent::testing::FakeService;
using vorlent::testing::LoggedRequest;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;

namespace {

const std::string kMember = "member.bilibili.com";
const std::string kUpos = "upos-cs-upcdntxa.bilivideo.com";
// Must match the upos_uri in the sample pre-upload reply, because preupload_reply leaves that
// field alone unless given another. The tests register their upload routes on this path, and the
// first one expects its stem as the result's filename.
const std::string kUposPath = "/ugcfx2lf/n240728ad1p51if4g3ke4s3o95sznogy.mkv";

// A file on disk plus the same bytes in memory, so a test can compare what was uploaded with what
// was written. The folder must stay declared before path: members are initialised in declaration
// order, and path is built from folder.
struct TempFile {
  vorlent::testing::TempFolder folder{"upload"};
  std::filesystem::path path;
  std::string content;
  explicit TempFile(size_t size, const std::string& name = "我的视频.mp4") : path(folder / name) {
    // The i / 13 term stops the letters from repeating every 26 bytes: byte 0 is 'a', but byte 26
    // is (182 + 2) % 26 = 2, a 'c'. The pattern comes round after 338 bytes, which does not divide
    // 1000, so the 1000-byte chunks differ and a swapped pair shows up in the joined text.
    for (size_t i = 0; i < size; ++i) content += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it. Binary mode keeps the size equal to content.size(); with size 0
    // an empty file is still created.
    std::ofstream(path, std::ios::binary) << content;
  }
};

// A logged-in client with canned replies for the steps before and after the chunks. Tests register
// their own PUT handler, since that is where they differ. The "JCT" given here is the csrf value
// the creator centre tests look for.
struct UploadFixture : vorlent::testing::ClientFixture {
  UploadFixture() : ClientFixture(1) { log_in("SESS", "JCT"); }
  // The documented pre-upload reply with a small chunk size.
  void preupload_reply(std::int64_t chunk_size, const std::string& upos_uri = "", bool with_biz_id = true) {
    // Starting from the sample keeps the other fields, such as auth and endpoint, as the service
    // sends them; just the fields a test cares about are replaced.
    Json pre = sample_json("member.bilibili.com/preupload.json");
    pre["chunk_size"] = chunk_size;
    if (!upos_uri.empty()) pre["upos_uri"] = upos_uri;
    // Without a biz_id the client has to get the cid from the digits in the upos file name.
    if (!with_biz_id) pre.erase("biz_id");
    fake.on("GET", kMember, "/preupload", Reply::json(pre));
  }
  // Init and complete share the upload URL; the query tells them apart.
  void init_and_complete(const std::string& path = kUposPath) {
    fake.on("POST", kUpos, path, [](const LoggedRequest& r) {
      // The presence of the key decides, whatever its value. A POST without it counts as the
      // completion.
      if (r.query.count("uploads"))
        return Reply::sample("upos-cs-upcdntxa.bilivideo.com/upos_uri.init.json");
      return Reply::sample("upos-cs-upcdntxa.bilivideo.com/upos_uri.complete.json");
    });
  }
  // Copies the logged requests to the upload host in log order. For POST that means init first and
  // completion second; PUTs come in whatever order the upload's threads sent them, so callers must
  // not index them by part.
  std::vector<LoggedRequest> upos(const std::string& method) {
    std::vector<LoggedRequest> out;
    for (auto& r : fake.requests())
      if (r.host == kUpos && r.method == method) out.push_back(r);
    return out;
  }
};

}  // namespace

// 3500 bytes at a chunk size of 1000 give four parts, the last of 500 bytes. The delays make the
// parts finish out of order, so the test fails if ETags or bytes are matched by arrival instead of
// by part number.
TEST(ChunkedUpload, WholeFileInChunkOrderWhateverOrderTheyFinish) {
  UploadFixture f;
  TempFile file(3500);
  f.preupload_reply(1000);
  f.init_and_complete();
  // The handler keeps no state outside itself, so it needs no lock when several parts arrive at
  // once.
  f.fake.on("PUT", kUpos, kUposPath, [](const LoggedRequest& r) {
    int part = std::stoi(r.param("partNumber"));
    // The first parts answer last.
    std::this_thread::sleep_for(std::chrono::milliseconds(part == 1 ? 400 : part == 2 ? 200 : 0));
    if (part == 3) return Reply::text("MULTIPART_PUT_SUCCESS", "text/plain");  // no ETag
    // The ETag is sent in quotes on purpose: the completion must list it without them.
    return Reply::text("MULTIPART_PUT_SUCCESS", "text/plain").with_header("ETag", "\"tag-" + std::to_string(part) + "\"");
  });
  // Guards progress and on_worker, as the callback may be entered from more than one upload
  // thread.
  std::mutex m;
  std::vector<std::int64_t> progress;
  std::thread::id caller = std::this_thread::get_id();
  // Cleared by a single callback on the calling thread. It would also stay true if no callback
  // came, so the check means something only together with the count of progress calls below.
  bool on_worker = true;
  Json result = f.client->upload_video_file(file.path.string(), [&](std::int64_t up, std::int64_t total, double speed) {
    std::lock_guard lock(m);
    progress.push_back(up);
    EXPECT_EQ(total, 3500);
    EXPECT_GE(speed, 0.0);
    if (std::this_thread::get_id() == caller) on_worker = false;
  });

  EXPECT_EQ(result["filename"], "n240728ad1p51if4g3ke4s3o95sznogy") << "the upload host's name, no extension";
  EXPECT_EQ(result["title"], "我的视频");
  EXPECT_EQ(result["desc"], "");
  EXPECT_EQ(result["cid"].get<std::int64_t>(), 500001630152509) << "the pre-upload's biz_id";

  // One call for each part, with the running total of bytes. The steps depend on the finishing
  // order: parts 4, 3, 2, 1 would report 500, 1500, 2500, 3500. So just the growth and the final
  // value are fixed. The ASSERT also keeps back() from running on an empty vector.
  ASSERT_EQ(progress.size(), 4u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), 3500);
  EXPECT_TRUE(on_worker);

  auto puts = f.upos("PUT");
  ASSERT_EQ(puts.size(), 4u);
  std::map<int, LoggedRequest> by_part;
  // Re-keyed by part number because the log is in arrival order. Four requests and a successful
  // at() for 1 to 4 together prove that each part was sent exactly once.
  for (auto& p : puts) by_part[std::stoi(p.param("partNumber"))] = p;
  std::string joined;
  for (int part = 1; part <= 4; ++part) {
    const auto& p = by_part.at(part);
    // Parts count from 1 but chunk indexes from 0, and end is exclusive: part 4 is chunk 3, with
    // start 3000, end 3500 and size 500.
    std::int64_t start = (part - 1) * 1000, len = part == 4 ? 500 : 1000;
    EXPECT_EQ(p.param("chunk"), std::to_string(part - 1));
    EXPECT_EQ(p.param("chunks"), "4");
    EXPECT_EQ(p.param("start"), std::to_string(start));
    EXPECT_EQ(p.param("end"), std::to_string(start + len));
    EXPECT_EQ(p.param("size"), std::to_string(len));
    EXPECT_EQ(p.param("total"), "3500");
    EXPECT_EQ(p.param("uploadId"), "26c674b4-0dce-45f5-a9cd-a199d9c982bf");
    // The fake's server percent-decodes header values.
    EXPECT_EQ(p.header("X-Upos-Auth"),
              percent_decode(sample_json("member.bilibili.com/preupload.json")["auth"].get<std::string>()));
    EXPECT_TRUE(p.cookies.empty()) << "login cookies stay inside the service domain";
    joined += p.body;
  }
  // Joined in part order, the bodies must give back the file byte for byte, with no overlap or gap
  // at the chunk borders.
  EXPECT_EQ(joined, file.content);

  auto posts = f.upos("POST");
  // One init and one completion. This has to be an ASSERT, since posts[1] is read below.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_TRUE(posts[0].query.count("uploads"));
  EXPECT_EQ(posts[0].param("output"), "json");
  // The size, chunk size and biz_id travel as JSON numbers here, while the same biz_id is a query
  // string in the completion.
  EXPECT_EQ(Json::parse(posts[0].body), (Json{{"filesize", 3500}, {"partsize", 1000}, {"biz_id", 500001630152509}}));
  const auto& complete = posts[1];
  EXPECT_EQ(complete.path, kUposPath);
  // The completion carries the local file name with its extension, unlike the URL and the result's
  // filename, which come from the upload host.
  EXPECT_EQ(complete.param("name"), "我的视频.mp4");
  EXPECT_EQ(complete.param("biz_id"), "500001630152509");
  EXPECT_EQ(complete.param("profile"), "ugcfx/bup");
  EXPECT_EQ(complete.param("uploadId"), "26c674b4-0dce-45f5-a9cd-a199d9c982bf");
  // The parts are listed by number although part 1 answered last. Quotes are stripped from the
  // ETags, and part 3, which got none, is entered as the literal "etag".
  EXPECT_EQ(Json::parse(complete.body)["parts"],
            (Json{{{"partNumber", 1}, {"eTag", "tag-1"}}, {{"partNumber", 2}, {"eTag", "tag-2"}},
                  {{"partNumber", 3}, {"eTag", "etag"}}, {{"partNumber", 4}, {"eTag", "tag-4"}}}));
  // These are the client's pauses through the fake runtime. The sleep_for calls in the handler are
  // real time and are not counted, so an empty list means that nothing was retried.
  EXPECT_TRUE(f.rt.sleeps().empty());
}

TEST(ChunkedUpload, ChunkFailingTwiceSucceedsAfterTwoPauses) {
  UploadFixture f;
  TempFile file(2500);
  // An older upos name without a biz_id: its digits are the cid.
  f.preupload_reply(1000, "upos://ugcfx/n123456.mp4", /*with_biz_id=*/false);
  f.init_and_complete("/ugcfx/n123456.mp4");
  std::mutex m;
  // Counted under m, because requests for different parts may reach the handler at the same time.
  int part2_tries = 0;
  f.fake.on("PUT", kUpos, "/ugcfx/n123456.mp4", [&](const LoggedRequest& r) {
    std::lock_guard lock(m);
    // The short circuit leaves the counter alone for other parts. Tries 1 and 2 of part 2 get a
    // 500 and try 3 falls through, so the counter ends at 3. The error reply carries an ETag to
    // show that the status is judged first.
    if (r.param("partNumber") == "2" && ++part2_tries <= 2) return Reply::status_only(500).with_header("ETag", "x");
    return Reply::text("MULTIPART_PUT_SUCCESS", "text/plain").with_header("ETag", "ok" + r.param("partNumber"));
  });
  Json result = f.client->upload_video_file(file.path.string());
  EXPECT_EQ(part2_tries, 3);
  // One pause of 3 after each of the two failed tries, and none after the success.
  EXPECT_EQ(f.rt.sleeps(), (std::vector<double>{3, 3}));
  EXPECT_EQ(result["cid"].get<std::int64_t>(), 123456);
  EXPECT_EQ(result["filename"], "n123456");
  // Index 1 is part 2. Its entry must come from the third try, not the "x" of the failed replies.
  EXPECT_EQ(Json::parse(f.upos("POST").at(1).body)["parts"][1]["eTag"], "ok2");
}

// Part 2 of three fails on each try, so the upload has to give up with the part's number and the
// last cause in its text, and must leave the upload uncompleted.
TEST(ChunkedUpload, FinalFailureAfterTheLastTryAndNoCompletion) {
  UploadFixture f;
  TempFile file(2500);
  f.preupload_reply(1000);
  f.init_and_complete();
  f.fake.on("PUT", kUpos, kUposPath, [](const LoggedRequest& r) {
    if (r.param("partNumber") == "2") return Reply::status_only(500);
    return Reply::text("MULTIPART_PUT_SUCCESS", "text/plain").with_header("ETag", "t");
  });
  try {
    f.client->upload_video_file(file.path.string());
    // Reached only if no exception came. Without it a silently successful upload would skip the
    // catch block and its check.
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "上传分片2失败（已重试10次）: 上传分片失败: HTTP 500");
  }
  size_t part2 = 0;
  // Adds the comparison as 0 or 1, so just the requests for part 2 are counted; the other parts
  // may have been sent as well.
  for (auto& p : f.upos("PUT")) part2 += p.param("partNumber") == "2";
  EXPECT_EQ(part2, 10u);
  // Ten tries have nine gaps between them; there is no pause after the last failure.
  EXPECT_EQ(f.rt.sleeps(), std::vector<double>(9, 3.0));
  // The single POST is the init. A completion would be the second one.
  EXPECT_EQ(f.upos("POST").size(), 1u) << "completion is not sent";
}

// Calls upload_chunk directly to pin down which replies count as a stored chunk: an ETag on a
// successful status, or the documented success text without one. A status error wins over an ETag.
TEST(UploadChunk, ReplyRules) {
  struct Case {
    const char* name;
    Reply reply;
    std::string result;  // empty: failure
    std::string error;
  };
  std::vector<Case> cases = {
      {"quoted ETag", Reply::text("whatever").with_header("ETag", "\"abc\""), "abc", ""},
      {"documented text, no ETag", Reply::sample("upos-cs-upcdntxa.bilivideo.com/upos_uri.chunk.txt"), "etag", ""},
      {"no ETag, other body", Reply::text("{}"), "", "上传分片1失败（已重试2次）: 上传分片失败: 未返回ETag"},
      {"ETag on an error status", Reply::status_only(403).with_header("ETag", "x"), "",
       "上传分片1失败（已重试2次）: 上传分片失败: HTTP 403"},
  };
  for (auto& c : cases) {
    // A new fixture for each case, so that the pauses counted below belong to this case alone.
    UploadFixture f;
    f.fake.on("PUT", kUpos, kUposPath, c.reply);
    std::string got, error;
    try {
      got = f.client->upload_chunk("//" + kUpos, "upos:/" + kUposPath, "AUTH", "UP", "data", 1, 4, 2, 3);
    } catch (const BiliApiError& e) {
      error = e.what();
    }
    // After an exception got is still empty and after a success error is, so comparing both
    // strings also catches a call that ended the wrong way.
    EXPECT_EQ(got, c.result) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // A failing case uses both tries with one pause between them, the 403 included; a good reply
    // ends after the first try.
    EXPECT_EQ(f.rt.sleeps().size(), c.result.empty() ? 1u : 0u) << c.name;
  }
}

// The endpoint is reduced to "//host" plus path: a scheme is dropped, a bare host gains the
// slashes, and a trailing "/upos" or "/upos/" shrinks to "/". Another path such as "/path" is
// kept.
TEST(Preupload, EndpointNormalisationAndRefusals) {
  struct Case {
    std::string endpoint, normalised;
  } cases[] = {
      {"https://upos-cs-upcdntxa.bilivideo.com/upos/", "//upos-cs-upcdntxa.bilivideo.com/"},
      {"//upos-cs-upcdntxa.bilivideo.com/path", "//upos-cs-upcdntxa.bilivideo.com/path"},
      {"upos-cs-upcdntxa.bilivideo.com", "//upos-cs-upcdntxa.bilivideo.com"},
      {"http://upos-cs-upcdntxa.bilivideo.com", "//upos-cs-upcdntxa.bilivideo.com"},
      {"//upos-cs-upcdntxa.bilivideo.com/upos", "//upos-cs-upcdntxa.bilivideo.com/"},
  };
  for (const auto& c : cases) {
    UploadFixture f;
    Json pre = sample_json("member.bilibili.com/preupload.json");
    pre["endpoint"] = c.endpoint;
    f.fake.on("GET", kMember, "/preupload", Reply::json(pre));
    // The size goes out in bytes: 25 * 1048576 = 26214400, which the logged request must show.
    EXPECT_EQ(f.client->preupload("a b.mp4", 25 * 1048576)["endpoint"], c.normalised) << c.endpoint;
    auto r = f.fake.requests_to("/preupload").at(0);
    // The space must survive the query encoding and arrive as a space.
    EXPECT_EQ(r.param("name"), "a b.mp4");
    EXPECT_EQ(r.param("size"), "26214400");
    EXPECT_EQ(r.param("r"), "upos");
    EXPECT_EQ(r.param("profile"), "ugcfx/bup");
  }
  UploadFixture f;
  // A refusal is told by "OK" being 0 in the body. The reply also holds an auth value, to see
  // whether the error text repeats it.
  f.fake.on("GET", kMember, "/preupload", Reply::json({{"OK", 0}, {"auth", "SECRET-AUTH"}}));
  try {
    f.client->preupload("a.mp4", 1);
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    std::string what = e.what();
    // rfind with position 0 can match at the start alone, so this is a starts-with check; what
    // follows the prefix is left open.
    EXPECT_EQ(what.rfind("预上传失败: ", 0), 0u);
    EXPECT_EQ(what.find("SECRET-AUTH"), std::string::npos) << "the upload token is masked";
  }
  // Registering the same route again replaces the earlier reply for the calls that follow.
  f.fake.on("GET", kMember, "/preupload", Reply::text("<html>TOKEN=x</html>"));
  try {
    f.client->preupload("a.mp4", 1);
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_EQ(std::string(e.what()).find("TOKEN"), std::string::npos) << "a non-JSON body is not quoted";
  }
}

TEST(UploadUrl, JoinedWithOneSlashWithoutTheScheme) {
  EXPECT_EQ(BiliClient::_upload_url("//h.bilivideo.com", "upos://ugcfx2lf/n1.mkv"), "https://h.bilivideo.com/ugcfx2lf/n1.mkv");
  EXPECT_EQ(BiliClient::_upload_url("//h.bilivideo.com/", "/ugcfx2lf/n1.mkv"), "https://h.bilivideo.com/ugcfx2lf/n1.mkv");
  EXPECT_EQ(BiliClient::_upload_url("//h.bilivideo.com:8443/p", "upos://b/x"), "https://h.bilivideo.com:8443/p/b/x");
  // An endpoint with no host, a user part, a space in the host or a query raises instead of
  // yielding a URL.
  for (const char* bad : {"//", "//user@evil.example", "//h b.com", "//a?b"})
    EXPECT_THROW(BiliClient::_upload_url(bad, "upos://b/x"), BiliApiError) << bad;
}

// Walks one fixture through failures at successive stages: the local file, the pre-upload reply,
// then the init. None of them may get as far as sending a chunk.
TEST(ChunkedUpload, MissingFileAndBrokenPreupload) {
  UploadFixture f;
  try {
    f.client->upload_video_file("/nonexistent/v.mp4");
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "文件不存在: /nonexistent/v.mp4");
  }
  TempFile file(10);
  Json pre = sample_json("member.bilibili.com/preupload.json");
  pre.erase("auth");
  f.fake.on("GET", kMember, "/preupload", Reply::json(pre));
  EXPECT_THROW(f.client->upload_video_file(file.path.string()), BiliApiError);
  f.preupload_reply(1000);
  // An init reply with "OK" 0 and no upload id. Without that id the chunks could not be tied to an
  // upload, so the call has to stop here.
  f.fake.on("POST", kUpos, kUposPath, Reply::json({{"OK", 0}}));
  try {
    f.client->upload_video_file(file.path.string());
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("初始化上传失败: ", 0), 0u);
  }
  // The log was not cleared, so this covers the three calls above together.
  EXPECT_EQ(f.upos("PUT").size(), 0u);
}

TEST(ChunkedUpload, EmptyFileIsRefusedBeforeThePreupload) {
  UploadFixture f;
  TempFile file(0);
  // A file of zero bytes has no chunk to send; the error names the path, and the log must stay
  // empty for each host.
  EXPECT_EQ(vorlent::testing::api_error_of([&] { f.client->upload_video_file(file.path.string()); }),
            "文件为空: " + file.path.string());
  EXPECT_TRUE(f.fake.requests().empty());
}

TEST(Cover, FileFormReadsThePathAndNeverSendsItsText) {
  UploadFixture f;
  f.fake.on("POST", kMember, "/x/vu/web/cover/up", Reply::sample("member.bilibili.com/x/vu/web/cover/up.json"));
  // A path with a line break: the guessing form would send its text.
  TempFile cover(64, "封面\n第二行.jpg");
  EXPECT_EQ(f.client->upload_cover_file(cover.path.string(), /*check_size=*/false),
            "https://archive.biliimg.com/bfs/archive/77906db03b1eefac02613de184afad03f7bc58d7.jpg");
  // The expected value is built from the file's bytes, so a request holding the path or its text
  // would fail the comparison. The .jpg name goes with the image/jpeg type.
  EXPECT_EQ(f.only("/x/vu/web/cover/up").param("cover"), "data:image/jpeg;base64," + base64_encode(cover.content));

  // Drops the successful upload from the log, so the final check speaks for the refused calls
  // alone.
  f.fake.clear_log();
  TempFile empty(0, "empty.png");
  // A missing path, an empty file and a directory. The directory exists, yet it is reported with
  // the same text as a missing file.
  struct Case {
    std::string path, error;
  } cases[] = {{"/nonexistent/c.jpg", "读取封面失败: 文件不存在: /nonexistent/c.jpg"},
               {empty.path.string(), "读取封面失败: 文件为空: " + empty.path.string()},
               {empty.path.parent_path().string(), "读取封面失败: 文件不存在: " + empty.path.parent_path().string()}};
  for (const auto& c : cases)
    EXPECT_EQ(vorlent::testing::api_error_of([&] { f.client->upload_cover_file(c.path); }), c.error) << c.path;
  EXPECT_TRUE(f.fake.requests().empty());
}

TEST(CompleteUpload, RefusedReply) {
  UploadFixture f;
  // The refusal sits in the body, as with the other upload steps: "OK" 0 means failure, and the
  // error starts with this step's own prefix.
  f.fake.on("POST", kUpos, kUposPath, Reply::json({{"OK", 0}, {"message", "bad parts"}}));
  try {
    f.client->complete_upload("//" + kUpos, "upos:/" + kUposPath, "A", "U", Json::array());
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("完成上传失败: ", 0), 0u);
  }
  auto r = f.upos("POST").at(0);
  // The call passes neither a name nor a biz_id; the name key must still be in the query.
  EXPECT_TRUE(r.query.count("name"));
  EXPECT_EQ(r.param("biz_id"), "");
}

TEST(Submission, FormRulesAndLogin) {
  UploadFixture f;
  f.fake.on("POST", kMember, "/x/vu/web/add/v3", Reply::sample("member.bilibili.com/x/vu/web/add/v3.json"));
  Json videos = Json::array({{{"filename", "a.mp4"}, {"title", "a"}, {"desc", ""}, {"cid", 123}}});
  Json data = f.client->submit_video(videos, "https://i0.hdslb.com/c.jpg", "标题", 1, 21, "日常,生活", "简介",
                                     {{"source", "https://x"}, {"dolby", true}});
  EXPECT_EQ(data["bvid"], "BV181vnexEmB");
  EXPECT_EQ(data["aid"].get<std::int64_t>(), 112861976201494);
  f.client->submit_video(videos, "c", "t", 2, 21, "a", "d", {{"lossless_music", 1}, {"subtitle", {{"open", 1}}}});
  f.client->submit_video(videos, "c", "t", 2, 21, "a", "d");
  auto reqs = f.fake.requests_to("/x/vu/web/add/v3");
  ASSERT_EQ(reqs.size(), 3u);
  Json first = Json::parse(reqs[0].body);
  // The csrf token goes out twice, as a request parameter here and as a field of the JSON body
  // below.
  EXPECT_EQ(reqs[0].param("csrf"), "JCT");
  EXPECT_EQ(first["videos"], videos) << "each video record arrives whole";
  EXPECT_EQ(first["copyright"], 1);
  EXPECT_EQ(first["tid"], 21);
  EXPECT_EQ(first["tag"], "日常,生活");
  // The caller gave none of these five; they are the defaults the client fills in.
  EXPECT_EQ(first["desc_format_id"], 0);
  EXPECT_EQ(first["recreate"], -1);
  EXPECT_EQ(first["interactive"], 0);
  EXPECT_EQ(first["open_elec"], 1);
  EXPECT_EQ(first["dynamic"], "");
  EXPECT_EQ(first["csrf"], "JCT");
  EXPECT_EQ(first["dolby"], 1);
  EXPECT_FALSE(first.contains("source")) << "own work sends no source";
  // Extras that were not given are left out of the body, not sent as null or zero.
  EXPECT_FALSE(first.contains("lossless_music"));
  EXPECT_FALSE(first.contains("subtitle"));
  Json second = Json::parse(reqs[1].body);
  EXPECT_EQ(second["source"], "");
  EXPECT_EQ(second["lossless_music"], 1);
  EXPECT_EQ(second["subtitle"], (Json{{"open", 1}}));
  EXPECT_FALSE(second.contains("dolby"));

  f.fake.on("POST", kMember, "/x/vu/web/add/v3", Reply::envelope(21001, nullptr, "标题过长"));
  try {
    f.client->submit_video(videos, "c", "t", 1, 21, "a", "d");
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "提交稿件失败: 标题过长");
  }

  FakeService fake;
  FakeRuntime rt;
  // No credentials and a separate fake service, so its log holds nothing from the logged-in
  // client. The empty log at the end proves that the login check comes before the network.
  BiliClient anonymous(std::nullopt, 1, 0.5, rt.runtime(), fake.config());
  for (auto call : std::vector<std::function<void()>>{
           [&] { anonymous.submit_video(videos, "c", "t", 1, 21, "a", "d"); },
           [&] { anonymous.upload_cover("data:image/png;base64,AAAA"); }}) {
    EXPECT_THROW(call(), BiliApiError);
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(Suggestions, TypesTagsAndOwnManuscripts) {
  UploadFixture f;
  // The replies are handed out one per call, in this order: the sample, a list wrapped in "types",
  // plain text, and an error envelope. The last two must give an empty array and not raise, so a
  // failed suggestion does not stop the caller.
  f.fake.on("POST", kMember, "/x/vupre/web/archive/types/predict",
            {Reply::sample("member.bilibili.com/x/vupre/web/archive/types/predict.json"),
             Reply::envelope(0, {{"types", {{{"id", 5}}}}}), Reply::envelope(0, "text"), Reply::envelope(-101)});
  EXPECT_EQ(f.client->predict_types("a.mp4", "t", "u")[0]["id"], 122);
  EXPECT_EQ(f.client->predict_types("a.mp4")[0]["id"], 5);
  EXPECT_EQ(f.client->predict_types("a.mp4"), Json::array());
  EXPECT_EQ(f.client->predict_types("a.mp4"), Json::array());
  auto p = f.fake.requests_to("/x/vupre/web/archive/types/predict").at(0);
  EXPECT_EQ(p.param("csrf"), "JCT");
  EXPECT_EQ(p.param("upload_id"), "u");

  // The same rules for tags: a list under "tags" is unwrapped, and an error code gives an empty
  // array.
  f.fake.on("GET", kMember, "/x/vupre/web/tag/recommend",
            {Reply::sample("member.bilibili.com/x/vupre/web/tag/recommend.json"),
             Reply::envelope(0, {{"tags", {"a"}}}), Reply::envelope(-400)});
  EXPECT_EQ(f.client->predict_tags("u", 21, "t", "d")[0]["tag"], "学习");
  EXPECT_EQ(f.client->predict_tags("u"), Json::array({"a"}));
  EXPECT_EQ(f.client->predict_tags("u"), Json::array());
  EXPECT_EQ(f.fake.requests_to("/x/vupre/web/tag/recommend").at(0).param("subtype_id"), "21");

  // Unlike the suggestions, the caller's own list does raise on an error code, with the service's
  // message after a prefix.
  f.fake.on("GET", kMember, "/x/web/archives",
            {Reply::envelope(0, {{"arc_audits", Json::array()}}), Reply::envelope(-101, nullptr, "账号未登录")});
  EXPECT_TRUE(f.client->get_my_videos(2, 10)["arc_audits"].is_array());
  auto a = f.fake.requests_to("/x/web/archives").at(0);
  EXPECT_EQ(a.param("pn"), "2");
  // Neither coop nor interactive was passed by the caller; the client adds both.
  EXPECT_EQ(a.param("coop"), "1");
  EXPECT_EQ(a.param("interactive"), "1");
  try {
    f.client->get_my_videos();
    ADD_FAILURE();
  } catch (const BiliApiError& e) {
    EXPECT_STREQ(e.what(), "获取投稿列表失败: 账号未登录");
  }
}

TEST(StateText, TableAndUnknown) {
  // The last two codes are not in the table: their text must include the number, sign and all,
  // even for -17, right beside the known -16.
  std::pair<int, const char*> cases[] = {{1, "橙色通过"}, {0, "开放浏览"}, {-2, "被打回"},
                                         {-16, "转码失败"}, {-40, "定时发布"}, {-100, "用户删除"},
                                         {5, "未知状态(5)"}, {-17, "未知状态(-17)"}};
  for (auto [state, text] : cases) EXPECT_EQ(BiliClient::get_state_text(state), text) << state;
}

TEST(Cover, DataUrlKeepsItsTypeAndBytesWithoutCodecGoAsTheyAre) {
  UploadFixture f;
  f.fake.on("POST", kMember, "/x/vu/web/cover/up", Reply::sample("member.bilibili.com/x/vu/web/cover/up.json"));
  EXPECT_EQ(f.client->upload_cover("data:image/png;base64,iVBORw0KGgo="),
            "https://archive.biliimg.com/bfs/archive/77906db03b1eefac02613de184afad03f7bc58d7.jpg");
  // The explicit length is needed because the data ends in two zero bytes; built from the literal
  // alone, the string would stop at the first of them, after 8 bytes.
  std::string raw("\x89PNG\r\n\x1a\n\0\0", 10);
  ::testing::internal::CaptureStdout();
  f.client->upload_cover(raw);
  // The failed preprocessing is reported on standard output instead of being raised, so the
  // capture has to span the call.
  std::string out = ::testing::internal::GetCapturedStdout();
  auto reqs = f.fake.requests_to("/x/vu/web/cover/up");
  EXPECT_EQ(reqs[0].param("cover"), "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(reqs[0].param("csrf"), "JCT");
  // The original ten bytes are sent whole: they encode to 16 characters with two of padding. The
  // type falls back to image/jpeg, while the data URL above keeps its image/png.
  EXPECT_EQ(reqs[1].param("cover"), "data:image/jpeg;base64,iVBORw0KGgoAAA==");
  EXPECT_NE(out.find("封面预处理失败，使用原图: "), std::string::npos);
}
