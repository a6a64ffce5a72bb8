// The fake service run on its own: a home feed, search results, a video with
// several parts and their danmaku, and a user's space, all made from the
// sample replies, and a short clip made at start that the play addresses
// point at. Writes the host override for the program to the path given and
// serves until interrupted.
#include <signal.h>
#include <atomic>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include <filesystem>

#include "support/demo_media.h"
#include "support/fake_service.h"
#include "support/test_tls.h"

using vorlent::testing::DemoMedia;
using vorlent::testing::FakeService;
using vorlent::testing::Reply;
using vorlent::testing::sample_json;
using vorlent::testing::sample_text;

namespace {

// The one-part sample video, given the four parts of the part-list sample.
nlohmann::json multi_part_view() {
  nlohmann::json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  nlohmann::json pages = sample_json("api.bilibili.com/x/player/pagelist.json")["data"];
  view["data"]["pages"] = pages;
  view["data"]["videos"] = pages.size();
  view["data"]["cid"] = pages[0]["cid"];
  return view;
}

// The play-address reply of the sample, pointing at the local clip: the whole
// MP4 when the request asks for it (fnval without the DASH bit), else the
// DASH video and audio streams.
nlohmann::json play_url_reply(const DemoMedia& media, int fnval) {
  nlohmann::json reply = sample_json("api.bilibili.com/x/player/wbi/playurl.json");
  nlohmann::json& data = reply["data"];
  const int ms = static_cast<int>(media.seconds() * 1000);
  data["timelength"] = ms;
  if ((fnval & 16) == 0) {
    data["durl"] = nlohmann::json::array({{{"order", 1},
                                           {"length", ms},
                                           {"size", 0},
                                           {"ahead", ""},
                                           {"vhead", ""},
                                           {"url", media.mp4_url()},
                                           {"backup_url", nullptr}}});
    data.erase("dash");
    return reply;
  }
  data.erase("durl");
  auto stream = [](int id, const std::string& url, const char* mime, const char* codecs) {
    return nlohmann::json{{"id", id},         {"baseUrl", url},   {"base_url", url},
                          {"backupUrl", nlohmann::json::array()}, {"backup_url", nlohmann::json::array()},
                          {"mimeType", mime}, {"mime_type", mime}, {"codecs", codecs}};
  };
  nlohmann::json video = stream(64, media.video_url(), "video/mp4", "avc1.42c01e");
  video["width"] = 320;
  video["height"] = 240;
  data["dash"] = {{"duration", static_cast<int>(media.seconds())},
                  {"video", nlohmann::json::array({video})},
                  {"audio", nlohmann::json::array({stream(30280, media.audio_url(), "audio/mp4", "mp4a.40.2")})},
                  {"dolby", {{"type", 0}, {"audio", nullptr}}},
                  {"flac", nullptr}};
  return reply;
}

// Logins of a demo account: a QR code confirmed at the third poll, and SMS
// (any number, any code). The nav reply follows the login cookie.
void load_demo_logins(FakeService& fake) {
  const std::string sess = "demo-sessdata";
  nlohmann::json logged_in = vorlent::testing::sample_json("api.bilibili.com/x/web-interface/nav.json");
  nlohmann::json logged_out = vorlent::testing::sample_json("api.bilibili.com/x/web-interface/nav.wbi.json");
  fake.on("GET", "api.bilibili.com", "/x/web-interface/nav", [=](const vorlent::testing::LoggedRequest& r) {
    auto it = r.cookies.find("SESSDATA");
    return Reply::json(it != r.cookies.end() && it->second == sess ? logged_in : logged_out);
  });
  const std::string cookie = "SESSDATA=" + sess + "; Path=/; Domain=bilibili.com";
  fake.on("GET", "passport.bilibili.com", "/x/passport-login/web/qrcode/generate",
          Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/generate.json"));
  auto polls = std::make_shared<std::atomic<int>>(0);
  fake.on("GET", "passport.bilibili.com", "/x/passport-login/web/qrcode/poll",
          [polls, cookie](const vorlent::testing::LoggedRequest&) {
            int n = ++*polls;
            if (n < 2) return Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.86101.json");
            if (n < 3) return Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.86090.json");
            *polls = 0;
            return Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.json").with_cookie(cookie);
          });
  fake.on("POST", "passport.bilibili.com", "/x/passport-login/sms/send",
          Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json"));
  fake.on("POST", "passport.bilibili.com", "/x/passport-login/login/sms",
          Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json").with_cookie(cookie));
}

void load_data_set(FakeService& fake, const DemoMedia* media) {
  fake.with_wbi_keys();
  fake.get("/x/web-interface/wbi/index/top/feed/rcmd",
           Reply::sample("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json"));
  fake.on("GET", "app.bilibili.com", "/x/v2/feed/index",
          Reply::sample("app.bilibili.com/x/v2/feed/index.json"));
  fake.get("/x/web-interface/wbi/search/type",
           Reply::sample("api.bilibili.com/x/web-interface/wbi/search/type.json"));

  nlohmann::json view = multi_part_view();
  fake.get("/x/web-interface/view", Reply::json(view));
  fake.get("/x/player/pagelist", Reply::sample("api.bilibili.com/x/player/pagelist.json"));
  if (media) {
    fake.on("GET", "api.bilibili.com", "/x/player/wbi/playurl", [media](const vorlent::testing::LoggedRequest& req) {
      int fnval = 0;
      try {
        fnval = std::stoi(req.param("fnval"));
      } catch (...) {
      }
      return Reply::json(play_url_reply(*media, fnval));
    });
  } else {
    fake.get("/x/player/wbi/playurl", Reply::sample("api.bilibili.com/x/player/wbi/playurl.json"));
  }
  fake.get("/x/player/v2", Reply::sample("api.bilibili.com/x/player/v2.json"));
  std::string danmaku = sample_text("comment.bilibili.com/cid.xml");
  for (const auto& page : view["data"]["pages"]) {
    std::string path = "/" + std::to_string(page["cid"].get<std::int64_t>()) + ".xml";
    fake.on("GET", "comment.bilibili.com", path,
            Reply::text(danmaku, "text/xml; charset=utf-8"));
  }

  fake.get("/x/web-interface/card", Reply::sample("api.bilibili.com/x/web-interface/card.json"));
  fake.get("/x/space/wbi/arc/search", Reply::sample("api.bilibili.com/x/space/wbi/arc/search.json"));
  fake.get("/x/polymer/web-space/seasons_series_list",
           Reply::sample("api.bilibili.com/x/polymer/web-space/seasons_series_list.json"));
  fake.get("/x/polymer/web-dynamic/v1/feed/space",
           Reply::sample("api.bilibili.com/x/polymer/web-dynamic/v1/feed/space.json"));

  load_demo_logins(fake);

  // The start-up network check's page.
  fake.on("GET", "www.bilibili.com", "/", Reply::text("<html><body>demo</body></html>"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OVERRIDE_FILE\n", argv[0]);
    return 2;
  }
  // Waited for below instead of ending the process at once.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // Made before the override is written, so the first play finds it.
  const auto folder = std::filesystem::temp_directory_path() / ("vorlent-demo-media-" + std::to_string(getpid()));
  DemoMedia media(folder);
  if (!media.ok()) std::fprintf(stderr, "[WARN] ffmpeg could not make the demo clip; videos will not play\n");
  FakeService fake;
  load_data_set(fake, media.ok() ? &media : nullptr);

  std::string self = "127.0.0.1:" + std::to_string(fake.port());
  nlohmann::json pins = nlohmann::json::object();
  for (const auto& [host, target] : fake.config()->pins) pins[host] = target;
  nlohmann::json doc = {{"pins", pins},
                        {"ca_file", vorlent::testing::test_tls().cert_file},
                        {"network_check_dns", self},
                        {"network_check_url", "https://www.bilibili.com/"}};
  {
    std::ofstream out(argv[1]);
    out << doc.dump(2);
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
  }
  std::printf("[INFO] demo service on %s; override written to %s\n", self.c_str(), argv[1]);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  std::printf("[INFO] demo service stopped; %zu requests served\n", fake.requests().size());
  std::fflush(stdout);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
