// The demo service as scripts/demo starts it, read through the program's own
// HTTP session and the override it writes.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "demo/demo_process.h"
#include "service/bili_api.h"
#include "service/http_session.h"
#include "service/json.h"
#include "service/network_config.h"
#include "sync/room_connection.h"
#include "sync/sync_frames.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace vorlent {
namespace {

class DemoServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    override_file_.emplace("demo", "override.json");
    override_ = override_file_->string();
    ASSERT_EQ(service_.start(VORLENT_DEMO_SERVICE, override_), 0);
    service_.wait_for_override();
    std::ifstream in(override_);
    std::stringstream ss;
    ss << in.rdbuf();
    config_ = service::NetworkConfig::from_json_text(ss.str());
  }
  static void TearDownTestSuite() {
    service_.stop();
    override_file_.reset();
  }

  static service::Json get(const std::string& url) {
    service::HttpSession session({}, true, config_);
    service::HttpRequest req;
    req.url = url;
    auto res = session.send(req);
    EXPECT_EQ(res.status, 200) << url;
    return service::parse_json(res.body);
  }

  // A client logged in through the demo's QR code.
  static std::shared_ptr<service::BiliClient> logged_in_client() {
    auto client = std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, service::Runtime::real(), config_);
    service::Json code = client->qr_login_generate();
    for (int i = 0; i < 3; ++i)
      if (service::int_at(client->qr_login_poll(service::text_at(code, "qrcode_key")), "code", -1) == 0) break;
    return client;
  }

  static inline testing::DemoServiceProcess service_;
  static inline std::optional<testing::TempFile> override_file_;
  static inline std::string override_;
  static inline std::shared_ptr<const service::NetworkConfig> config_;
};

TEST_F(DemoServiceTest, OverridePointsEverythingAtLoopback) {
  ASSERT_TRUE(config_);
  EXPECT_TRUE(config_->is_pinned("api.bilibili.com"));
  EXPECT_TRUE(config_->is_pinned("comment.bilibili.com"));
  EXPECT_EQ(config_->network_check_dns.rfind("127.0.0.1:", 0), 0u);
  EXPECT_FALSE(config_->ca_file.empty());
}

TEST_F(DemoServiceTest, ServesEveryListOfTheDataSet) {
  for (const char* path : {"/x/web-interface/wbi/index/top/feed/rcmd", "/x/web-interface/wbi/search/type",
                           "/x/space/wbi/arc/search", "/x/web-interface/card"}) {
    service::Json doc = get(std::string("https://api.bilibili.com") + path);
    EXPECT_EQ(service::int_at(doc, "code", -1), 0) << path;
  }
}

TEST_F(DemoServiceTest, QrLoginConfirmsAndTheNavFollowsTheCookie) {
  service::BiliClient client(std::nullopt, 1, 0.5, service::Runtime::real(), config_);
  EXPECT_THROW(client.get_user_info(), service::BiliApiError);
  service::Json code = client.qr_login_generate();
  std::int64_t state = -1;
  for (int i = 0; i < 3 && state != 0; ++i)
    state = service::int_at(client.qr_login_poll(service::text_at(code, "qrcode_key")), "code", -1);
  ASSERT_EQ(state, 0);
  EXPECT_TRUE(service::member(client.get_user_info(), "isLogin").get<bool>());
}

// The password login takes any name and password, as the SMS login takes
// any number and code; both leave the nav logged in.
TEST_F(DemoServiceTest, PasswordAndSmsLoginsLogIn) {
  service::BiliClient by_password(std::nullopt, 1, 0.5, service::Runtime::real(), config_);
  service::Json r = by_password.login_by_password("demo", "secret");
  EXPECT_FALSE(service::member(r, "need_captcha").is_boolean()) << r.dump();
  EXPECT_TRUE(service::member(by_password.get_user_info(), "isLogin").get<bool>());

  service::BiliClient by_sms(std::nullopt, 1, 0.5, service::Runtime::real(), config_);
  service::Json sent = by_sms.send_sms_code("13800000000", "86");
  by_sms.login_by_sms("13800000000", "86", "123456", service::text_at(sent, "captcha_key"));
  EXPECT_TRUE(service::member(by_sms.get_user_info(), "isLogin").get<bool>());
}

TEST_F(DemoServiceTest, VideoHasSeveralPartsEachWithDanmaku) {
  service::Json view = get("https://api.bilibili.com/x/web-interface/view");
  const service::Json& data = service::member(view, "data");
  const service::Json& pages = service::member(data, "pages");
  ASSERT_GT(pages.size(), 1u);
  for (const auto& page : pages) {
    service::HttpSession session({}, true, config_);
    service::HttpRequest req;
    req.url = "https://comment.bilibili.com/" + std::to_string(service::int_at(page, "cid")) + ".xml";
    auto res = session.send(req);
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find("<d p="), std::string::npos);
  }
}

// The play addresses lead to the local clip, which answers only a request
// that carries the site's Referer and a User-Agent, as the CDN does.
TEST_F(DemoServiceTest, PlayAddressesLeadToTheGuardedLocalClip) {
  // Plain HTTP on loopback, as libvlc fetches it.
  struct Fetched {
    int status = 0;
    std::string body;
  };
  auto fetch = [](const std::string& url, const char* referer, const char* agent) {
    const auto slash = url.find('/', 7);
    httplib::Client client(url.substr(0, slash));
    auto res = client.Get(url.substr(slash), {{"Referer", referer}, {"User-Agent", agent}});
    return res ? Fetched{res->status, res->body} : Fetched{};
  };
  const char* site = "https://www.bilibili.com/";
  const char* browser = "Mozilla/5.0 demo";
  service::Json whole = get("https://api.bilibili.com/x/player/wbi/playurl?fnval=1&cid=1");
  const service::Json& durl = service::member(service::member(whole, "data"), "durl");
  ASSERT_TRUE(durl.is_array() && !durl.empty());
  service::Json dash = get("https://api.bilibili.com/x/player/wbi/playurl?fnval=4048&cid=1");
  const service::Json& d = service::member(service::member(dash, "data"), "dash");
  ASSERT_TRUE(d.is_object());
  std::vector<std::string> urls = {service::text_at(durl[0], "url"),
                                   service::text_at(d["video"][0], "baseUrl"),
                                   service::text_at(d["audio"][0], "baseUrl")};
  for (const auto& url : urls) {
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    auto ok = fetch(url, site, browser);
    EXPECT_EQ(ok.status, 200) << url;
    EXPECT_GT(ok.body.size(), 1000u) << url;
    EXPECT_NE(ok.body.find("ftyp"), std::string::npos) << "an MP4: " << url;
    EXPECT_EQ(fetch(url, "https://example.com/", browser).status, 403) << url;
    EXPECT_EQ(fetch(url, site, "VLC/3.0.18 LibVLC/3.0.18").status, 403) << url;
  }
}

// What downloads ask for (DASH alone) leads to the CDN host, pinned and
// spoken to over verified TLS, with the same header check.
TEST_F(DemoServiceTest, DownloadAddressesAreOnThePinnedCdnOverTls) {
  service::Json dash = get("https://api.bilibili.com/x/player/wbi/playurl?fnval=16&cid=1");
  const service::Json& d = service::member(service::member(dash, "data"), "dash");
  ASSERT_TRUE(d.is_object());
  for (const std::string& url : {service::text_at(d["video"][0], "base_url"), service::text_at(d["audio"][0], "baseUrl")}) {
    SCOPED_TRACE(url);
    ASSERT_EQ(url.rfind("https://upos-sz-mirrorcos.bilivideo.com/", 0), 0u);
    service::HttpSession session({}, false, config_);
    service::HttpRequest req;
    req.url = url;
    req.headers = {{"Referer", "https://www.bilibili.com/"}, {"User-Agent", service::kDefaultUserAgent}};
    auto ok = session.send(req);
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find("ftyp"), std::string::npos);
    req.headers = {{"Referer", "https://example.com/"}, {"User-Agent", service::kDefaultUserAgent}};
    EXPECT_EQ(session.send(req).status, 403);
  }
}

// The flows the main window opens besides its lists, through the client
// the program uses, logged in.
TEST_F(DemoServiceTest, EveryFlowOfTheWindowsAnswers) {
  auto client = logged_in_client();
  ASSERT_TRUE(service::member(client->get_user_info(), "isLogin").get<bool>());
  using service::member;
  struct Flow {
    const char* name;
    std::function<bool()> answers;
  };
  const std::int64_t aid = 85440373, cid = 66445301;
  const Flow flows[] = {
      {"comments with replies",
       [&] {
         service::Json page = client->get_video_comments(aid);
         const service::Json& replies = member(page, "replies");
         if (!replies.is_array() || replies.empty()) return false;
         service::Json more = client->get_comment_replies(aid, service::int_at(replies[0], "rpid"));
         return member(more, "replies").is_array() && !member(more, "replies").empty();
       }},
      {"emotes", [&] { return !member(client->get_emote_list(), "packages").empty(); }},
      {"message sessions and a conversation",
       [&] {
         const service::Json sessions = member(client->get_message_sessions(), "session_list");
         if (!sessions.is_array() || sessions.empty()) return false;
         service::Json talk = client->get_session_messages(service::int_at(sessions[0], "talker_id"));
         return member(talk, "messages").is_array() && !member(talk, "messages").empty();
       }},
      {"AI summary",
       [&] {
         service::Json summary = client->get_ai_conclusion("BV117411r7R1", cid, 1);
         return !service::text_at(member(summary, "model_result"), "summary").empty();
       }},
      {"interactive video with choices",
       [&] {
         service::Json view = client->get_video_info(std::string("BV1demo4story"));
         if (!service::BiliClient::is_interactive_video(view)) return false;
         service::Json choices = client->get_interactive_choices(service::int_at(view, "aid"), service::int_at(view, "cid"));
         return !choices.empty();
       }},
      {"danmaku sending", [&] { client->send_danmaku(cid, "演示弹幕", std::string("BV117411r7R1")); return true; }},
      {"live areas", [&] { return !client->get_live_area_list().empty(); }},
      {"live danmaku servers pinned",
       [&] {
         const service::Json hosts = member(client->get_live_danmu_info(5440), "host_list");
         for (const auto& h : hosts)
           if (!config_->is_pinned(service::text_at(h, "host")) || service::int_at(h, "wss_port") != 443) return false;
         return !hosts.empty();
       }},
  };
  for (const Flow& f : flows) {
    SCOPED_TRACE(f.name);
    try {
      EXPECT_TRUE(f.answers());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// One member of a room of the demo's room server, through the program's
// own connection; what arrives is kept for the test to wait on.
class Member {
 public:
  Member(const std::shared_ptr<const service::NetworkConfig>& config, const std::string& key,
         const std::string& name, const std::string& id) {
    sync::RoomConnection::Options o;
    o.server = config->sync_server;
    o.config = config;
    o.join_frame = sync::join_frame(key, name, id);
    sync::RoomConnection::Handlers h;
    h.on_frame = [this](const nlohmann::json& frame) {
      std::lock_guard lock(m_);
      frames_.push_back(frame);
      cv_.notify_all();
    };
    room_ = std::make_unique<sync::RoomConnection>(o, h);
  }
  ~Member() { room_->close(); }

  sync::RoomConnection& room() { return *room_; }
  void send(const std::string& text) { ASSERT_TRUE(room_->send(text)); }
  // The first frame of `type` not taken before, waited for; null when none
  // came in time.
  nlohmann::json take(const std::string& type, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_);
    nlohmann::json found;
    cv_.wait_for(lock, limit, [&] {
      for (auto it = frames_.begin(); it != frames_.end(); ++it)
        if (sync::frame_type(*it) == type) {
          found = std::move(*it);
          frames_.erase(it);
          return true;
        }
      return false;
    });
    return found;
  }
  // The frames of `type` that came and were not taken.
  std::size_t count(const std::string& type) {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(std::count_if(frames_.begin(), frames_.end(),
                                                  [&](const auto& f) { return sync::frame_type(f) == type; }));
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<nlohmann::json> frames_;
  std::unique_ptr<sync::RoomConnection> room_;
};

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The override names a watch-together server pinned to the demo's room,
// which refuses a key that breaks the room-key rule.
TEST_F(DemoServiceTest, TheWatchTogetherRoomTakesAJoinAndRefusesABadKey) {
  ASSERT_FALSE(config_->sync_server.empty());
  Member good(config_, "demo1", "演示用户", "293793435");
  EXPECT_EQ(good.room().wait_for_join(std::chrono::seconds(10)), sync::RoomConnection::JoinResult::Joined)
      << good.room().last_error();
  EXPECT_EQ(sync::frame_count(good.take("joined")), 1);
  Member bad(config_, "a!", "演示用户", "293793435");
  EXPECT_EQ(bad.room().wait_for_join(std::chrono::seconds(10)), sync::RoomConnection::JoinResult::Failed);
  EXPECT_FALSE(bad.take("error").is_null());
}

// Two members of one room and one of another, each through the program's
// connection: joins and leaves announced, chat to every member of the room
// (its sender too) and kept for the history, a player's frame unchanged to
// the others only, member lists and heartbeats answered, nothing across
// rooms.
TEST_F(DemoServiceTest, TheRoomRelaysChatPlayersMembersAndHeartbeats) {
  using sync::frame_text;
  Member a(config_, "walk2", "甲", "1");
  ASSERT_EQ(a.room().wait_for_join(std::chrono::seconds(10)), sync::RoomConnection::JoinResult::Joined);
  auto b = std::make_unique<Member>(config_, "walk2", "乙", "2");
  ASSERT_EQ(b->room().wait_for_join(std::chrono::seconds(10)), sync::RoomConnection::JoinResult::Joined);
  EXPECT_EQ(sync::frame_count(b->take("joined")), 2);
  Member other(config_, "other2", "丙", "3");
  ASSERT_EQ(other.room().wait_for_join(std::chrono::seconds(10)), sync::RoomConnection::JoinResult::Joined);
  EXPECT_EQ(sync::frame_count(other.take("joined")), 1);
  const nlohmann::json joined = a.take("user_joined");
  EXPECT_EQ(frame_text(joined, "username", ""), "乙");
  EXPECT_EQ(sync::frame_count(joined), 2);

  const double before = now_seconds();
  a.send(sync::send_message_frame("你好 <b>", "甲", "1"));
  for (Member* m : {&a, b.get()}) {
    const nlohmann::json chat = m->take("chat_message");
    ASSERT_FALSE(chat.is_null());
    EXPECT_EQ(frame_text(chat, "username", ""), "甲");
    EXPECT_EQ(frame_text(chat, "message", ""), "你好 <b>");
    EXPECT_EQ(frame_text(chat, "bili_id", ""), "1");
    ASSERT_TRUE(chat["timestamp"].is_number());
    EXPECT_GE(chat["timestamp"].get<double>(), before - 5);
  }
  // Too long for the room: refused, and the room hears nothing of it.
  a.send(sync::send_message_frame(std::string(20000, 'x'), "甲", "1"));
  EXPECT_FALSE(a.take("error").is_null());

  const std::string play = sync::play_frame(12.5, 1700000000.25, false);
  b->send(play);
  const nlohmann::json relayed = a.take("play");
  ASSERT_FALSE(relayed.is_null());
  EXPECT_EQ(relayed, nlohmann::json::parse(play));

  a.send(sync::get_members_frame());
  const nlohmann::json members = a.take("members_list");
  ASSERT_EQ(members["members"].size(), 2u) << members.dump();
  EXPECT_EQ(members["members"][0], (nlohmann::json{{"username", "甲"}, {"biliId", "1"}}));
  EXPECT_EQ(members["members"][1], (nlohmann::json{{"username", "乙"}, {"biliId", "2"}}));

  b->send(sync::get_messages_frame());
  // The answer to the join's own request came first, empty.
  nlohmann::json history;
  do history = b->take("message_history");
  while (!history.is_null() && history["messages"].empty());
  ASSERT_EQ(history["messages"].size(), 1u) << history.dump();
  EXPECT_EQ(frame_text(history["messages"][0], "message", ""), "你好 <b>");
  // By this answer anything sent to b before it has come: not its own
  // play, not the refused chat.
  EXPECT_EQ(b->count("play") + b->count("chat_message"), 0u);

  // The connection sends a heartbeat as the join is confirmed.
  EXPECT_FALSE(a.take("heartbeat_ack").is_null());

  b.reset();
  const nlohmann::json left = a.take("user_left");
  EXPECT_EQ(frame_text(left, "username", ""), "乙");
  EXPECT_EQ(sync::frame_count(left), 1);

  // Nothing of the first room reached the other.
  EXPECT_EQ(other.count("chat_message") + other.count("play") + other.count("user_joined") +
                other.count("user_left"),
            0u);
  EXPECT_EQ(a.count("play") + a.count("error"), 0u);
}

// A test process that aborts while it holds the demo service takes the
// service along. ctest reads a test's output until every writer of its pipe
// has gone: a service that outlived its test kept it open, and ctest waited
// out the time limit and reported a time-out instead of the abort.
TEST(DemoServiceChild, EndsWithTheTestProcessThatAborts) {
  testing::TempFolder folder("demo-abort");
  const std::string override_file = (folder / "override.json").string();
  int output[2], told[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(told), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // The test process, its output going where ctest reads it.
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    ::close(output[0]);
    ::close(output[1]);
    ::close(told[0]);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    testing::DemoServiceProcess service;
    if (service.start(VORLENT_DEMO_SERVICE, override_file) != 0 || !service.wait_for_override()) _exit(3);
    const pid_t pid = service.pid();
    if (::write(told[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) _exit(4);
    std::abort();
  }
  ::close(output[1]);
  ::close(told[1]);
  pid_t service = -1;
  const bool got_pid = ::read(told[0], &service, sizeof service) == static_cast<ssize_t>(sizeof service);
  ::close(told[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  ASSERT_TRUE(got_pid) << "the demo service did not start; status " << status;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;

  // The output ends as soon as the service has gone too.
  bool ended = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  while (!ended && std::chrono::steady_clock::now() < limit) {
    pollfd p{output[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    ended = n == 0 || (n < 0 && errno != EINTR);
  }
  ::close(output[0]);
  EXPECT_TRUE(ended) << "the demo service still holds the test's output";
  bool gone = false;
  for (int i = 0; i < 300 && !(gone = testing::process_ended(service)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(gone);
  // Never left behind, also when the above failed: stopped as the tests stop
  // it, else killed.
  if (!gone) {
    ::kill(service, SIGTERM);
    for (int i = 0; i < 100 && !testing::process_ended(service); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!testing::process_ended(service)) ::kill(service, SIGKILL);
  }
}

}  // namespace
}  // namespace vorlent
