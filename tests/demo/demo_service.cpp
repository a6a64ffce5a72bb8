// The fake service run on its own: a home feed, search results, a video with
// several parts and their danmaku, and a user's space, all made from the
// sample replies. Writes the host override for the program to the path given
// and serves until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "support/fake_service.h"
#include "support/test_tls.h"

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

void load_data_set(FakeService& fake) {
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
  fake.get("/x/player/wbi/playurl", Reply::sample("api.bilibili.com/x/player/wbi/playurl.json"));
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

  FakeService fake;
  load_data_set(fake);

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
  return 0;
}
