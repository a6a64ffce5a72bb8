/*
 * Fills a FakeService with replies for the Bilibili hosts, so that a client can browse, play,
 * comment, log in and open live rooms against canned data. load_data_set is the way in: it
 * registers the table of fixed samples, then the replies joined from several samples or chosen by
 * request, and leaves comments, live rooms, logins and play addresses to helpers. Ids tie the
 * routes together, so the feed, view, player and danmaku replies must agree on them. Handlers hold
 * their JSON by value but DemoMedia by pointer, so the media must outlive the fake; null media
 * keeps the samples' own play addresses.
 */
#include "demo/demo_data.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "live/live_danmaku_protocol.h"

namespace vorlent::demo {

using nlohmann::json;
using testing::DemoMedia;
using testing::FakeService;
using testing::LoggedRequest;
using testing::Reply;
using testing::sample_json;
using testing::sample_text;

namespace {

const char* kApi = "api.bilibili.com";
const char* kLive = "api.live.bilibili.com";
const char* kVc = "api.vc.bilibili.com";
const char* kPassport = "passport.bilibili.com";

// Endpoints whose sample reply answers as it stands: method, host, path.
struct SampleRoute {
  const char* method;
  const char* host;
  const char* path;
};

// A row needs a sample file named after its host and path. The method isn't part of that name, so
// the GET and POST rows of `/x/safecenter/captcha/pre` share one file.
const SampleRoute kSampleRoutes[] = {
    // Lists of the main window.
    {"GET", "app.bilibili.com", "/x/v2/feed/index"},
    {"GET", kApi, "/x/web-interface/wbi/search/type"},
    {"GET", kApi, "/x/web-interface/newlist"},
    {"GET", kApi, "/pgc/season/index/result"},
    {"GET", kApi, "/x/web-interface/ranking/v2"},
    {"GET", kApi, "/x/web-interface/archive/related"},
    {"GET", kApi, "/x/web-interface/history/cursor"},
    {"GET", kApi, "/x/v2/history/toview"},
    {"GET", kApi, "/x/space/coin/video"},
    {"GET", kApi, "/x/space/like/video"},
    {"GET", kApi, "/x/v3/fav/folder/created/list-all"},
    {"GET", kApi, "/x/v3/fav/resource/list"},
    {"GET", kApi, "/x/space/bangumi/follow/list"},
    {"GET", kApi, "/x/polymer/web-dynamic/v1/feed/all"},
    {"GET", kApi, "/x/space/article"},
    // People and their spaces.
    {"GET", kApi, "/x/web-interface/card"},
    {"GET", kApi, "/x/space/wbi/arc/search"},
    {"GET", kApi, "/x/polymer/web-space/seasons_series_list"},
    {"GET", kApi, "/x/polymer/web-space/seasons_archives_list"},
    {"GET", kApi, "/x/series/archives"},
    {"GET", kApi, "/x/polymer/web-dynamic/v1/feed/space"},
    {"GET", kApi, "/x/relation/followings"},
    {"GET", kApi, "/x/relation/fans"},
    {"GET", kApi, "/x/relation"},
    {"POST", kApi, "/x/relation/modify"},
    // Video actions.
    {"GET", kApi, "/x/player/pagelist"},
    {"POST", kApi, "/x/v2/dm/post"},
    {"GET", kApi, "/x/web-interface/view/conclusion/get"},
    {"GET", kApi, "/x/stein/edgeinfo_v2"},
    {"POST", kApi, "/x/web-interface/archive/like"},
    {"POST", kApi, "/x/web-interface/coin/add"},
    {"POST", kApi, "/x/web-interface/archive/like/triple"},
    {"POST", kApi, "/x/v2/history/report"},
    {"POST", kApi, "/x/v2/history/clear"},
    {"POST", kApi, "/x/v2/history/toview/add"},
    {"POST", kApi, "/x/v2/history/toview/del"},
    {"POST", kApi, "/x/v2/history/toview/clear"},
    {"POST", kApi, "/x/v3/fav/resource/deal"},
    {"POST", kApi, "/x/v3/fav/folder/add"},
    {"POST", kApi, "/x/v3/fav/folder/del"},
    {"POST", kApi, "/x/v3/fav/folder/edit"},
    {"POST", kApi, "/x/vip/experience/add"},
    {"POST", kApi, "/x/vip/privilege/receive"},
    // Comments and emotes.
    {"POST", kApi, "/x/v2/reply/add"},
    {"POST", kApi, "/x/v2/reply/action"},
    {"POST", kApi, "/x/v2/reply/del"},
    {"GET", kApi, "/x/emote/user/panel/web"},
    {"POST", kVc, "/dynamic_like/v1/dynamic_like/thumb"},
    // Private messages.
    {"GET", kVc, "/session_svr/v1/session_svr/get_sessions"},
    {"GET", kVc, "/svr_sync/v1/svr_sync/fetch_session_msgs"},
    {"POST", kVc, "/web_im/v1/web_im/send_msg"},
    {"GET", kVc, "/session_svr/v1/session_svr/update_ack"},
    {"GET", kVc, "/session_svr/v1/session_svr/remove_session"},
    {"GET", kVc, "/session_svr/v1/session_svr/single_unread"},
    {"GET", kVc, "/account/v1/user/cards"},
    {"GET", kApi, "/x/msgfeed/unread"},
    // Live rooms.
    {"GET", kLive, "/xlive/web-ucenter/v1/xfetter/GetWebList"},
    {"GET", kLive, "/live_user/v1/UserInfo/get_anchor_in_room"},
    {"POST", kLive, "/msg/send"},
    // The password login's key, and the phone check after a risky login.
    {"GET", kPassport, "/x/passport-login/web/key"},
    {"POST", kPassport, "/x/safecenter/captcha/pre"},
    {"GET", kPassport, "/x/safecenter/captcha/pre"},
    {"POST", kPassport, "/x/safecenter/common/sms/send"},
    {"POST", kPassport, "/x/safecenter/login/tel/verify"},
};

// The path brings its own slash: kApi with `/x/relation` gives `api.bilibili.com/x/relation.json`.
std::string sample_file(const SampleRoute& r) { return std::string(r.host) + r.path + ".json"; }

// The one-part sample video, given the four parts of the part-list sample.
json multi_part_view() {
  json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  json pages = sample_json("api.bilibili.com/x/player/pagelist.json")["data"];
  // The part list, the number of parts and the video's own cid change together. The cid is that of
  // the first part, so the part-list sample must not be empty.
  view["data"]["pages"] = pages;
  view["data"]["videos"] = pages.size();
  view["data"]["cid"] = pages[0]["cid"];
  return view;
}

// The same video as an interactive one: its first part is the story's start,
// and the choices of the edge sample lead to the other parts.
json interactive_view() {
  json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  json edges = sample_json("api.bilibili.com/x/stein/edgeinfo_v2.json")["data"];
  json& data = view["data"];
  // This bvid and the aid below are what the view and player routes look for and what the home
  // feed's second card carries. Changing them in one place alone would break the way from the card
  // to the story.
  data["bvid"] = kInteractiveBvid;
  data["title"] = "互动视频：" + data["title"].get<std::string>();
  data["aid"] = kInteractiveAid;
  data["rights"]["is_stein_gate"] = 1;
  const json first_cid = edges["story_list"][0]["cid"];
  data["cid"] = first_cid;
  data["videos"] = 1;
  // Only the start is listed as a part, with the same cid as the video itself. The other cids are
  // found through the edge sample, which is also where all_cids takes them from.
  data["pages"] = json::array({{{"cid", first_cid}, {"page", 1}, {"part", "片头"}, {"duration", 10}}});
  return view;
}

// The comments that have a thread, by their place on the comment sample's
// page, and how many of the reply sample's replies each thread takes.
struct Thread {
  // Index from 0 into the `replies` of the comment sample.
  std::size_t comment;
  // An upper bound: a reply sample with fewer replies gives a shorter thread.
  std::size_t replies;
};
// The first comment takes up to five replies and the third up to two.
constexpr Thread kThreads[] = {{0, 5}, {2, 2}};

// The reply sample's replies made a thread under `root`: new ids, and root,
// parent and dialog pointing into the thread as they point into the sample's.
json thread_of(const json& root, std::size_t count) {
  const json sample = sample_json("api.bilibili.com/x/v2/reply/reply.json")["data"];
  const std::int64_t old_root = sample["root"]["rpid"].get<std::int64_t>();
  const std::int64_t new_root = root["rpid"].get<std::int64_t>();
  // Seeded with the sample's root, so a reply that names it as parent is led to the new root.
  std::map<std::int64_t, std::int64_t> ids = {{old_root, new_root}};
  const json& replies = sample["replies"];
  // All new ids are made before any reply is rewritten, so a reply may point to one further down
  // the list. Under root 12 the first two replies become 1201 and 1202; threads of different roots
  // stay apart while they hold fewer than 100 replies.
  for (std::size_t i = 0; i < replies.size() && i < count; ++i)
    ids[replies[i]["rpid"].get<std::int64_t>()] = new_root * 100 + static_cast<std::int64_t>(i) + 1;
  // An id outside the map, such as that of a reply cut off by `count`, turns into the root, so no
  // pointer leads out of the thread.
  auto mapped = [&](const json& id) {
    auto it = ids.find(id.get<std::int64_t>());
    return it == ids.end() ? new_root : it->second;
  };
  json out = json::array();
  for (std::size_t i = 0; i < replies.size() && i < count; ++i) {
    json r = replies[i];
    r["rpid"] = mapped(r["rpid"]);
    r["root"] = new_root;
    r["parent"] = mapped(r["parent"]);
    r["dialog"] = mapped(r["dialog"]);
    // The string forms are written from the numbers, so this has to follow the mapping above; done
    // earlier, they would still carry the sample's ids.
    for (const char* key : {"rpid", "root", "parent"}) r[std::string(key) + "_str"] = std::to_string(r[key].get<std::int64_t>());
    // The subject's id and type come from the root comment, so a reply belongs to the same subject
    // as its thread.
    r["oid"] = root["oid"];
    r["type"] = root["type"];
    out.push_back(std::move(r));
  }
  return out;
}

// The comment sample's page as the one page of every video's comments, some
// comments with replies: the count on the comment, the first three under it
// as the service shows them, the whole thread under /x/v2/reply/reply.
void load_comments(FakeService& fake) {
  json page = sample_json("api.bilibili.com/x/v2/reply.json");
  json& comments = page["data"]["replies"];
  std::map<std::int64_t, json> threads;  // root rpid -> its replies
  for (const Thread& t : kThreads) {
    // A comment sample too short for this entry goes without the thread. Indexing past its end
    // would add null comments instead.
    if (t.comment >= comments.size()) continue;
    json& c = comments[t.comment];
    json thread = thread_of(c, t.replies);
    // Both counts take the size of the thread as built, not the number asked for in kThreads, so
    // they match what the thread route returns.
    c["count"] = c["rcount"] = thread.size();
    c["replies"] = json::array();
    for (std::size_t i = 0; i < thread.size() && i < 3; ++i) c["replies"].push_back(thread[i]);
    // Moved last, because the count and the first three replies above are read from `thread`.
    threads[c["rpid"].get<std::int64_t>()] = std::move(thread);
  }
  page["data"]["page"]["count"] = page["data"]["page"]["acount"] = comments.size();
  // The handler owns a copy of the finished page and alters a further copy per request, so one
  // request's page number can't show up in the next.
  fake.on("GET", kApi, "/x/v2/reply", [page](const LoggedRequest& r) {
    json reply = page;
    const std::string pn = r.param("pn");
    // Pages after the first are empty but keep the total count, which lets a client that pages
    // onward come to an end.
    if (!pn.empty() && pn != "1") reply["data"]["replies"] = json::array();
    reply["data"]["page"]["num"] = pn.empty() ? 1 : std::atoi(pn.c_str());
    return Reply::json(reply);
  });
  const json sample = sample_json("api.bilibili.com/x/v2/reply/reply.json");
  // Filled after the loop above, so a root shown over its thread has the same counts and first
  // replies as in the comment list. The keys are decimal strings, to be compared with the
  // request's parameter as it comes.
  json roots;  // rpid -> comment
  for (const auto& c : comments) roots[std::to_string(c["rpid"].get<std::int64_t>())] = c;
  fake.on("GET", kApi, "/x/v2/reply/reply", [sample, roots, threads](const LoggedRequest& r) {
    const std::string root = r.param("root");
    // This check must come before the lookup below: `roots` is const in the handler, and `[]` on a
    // const JSON object requires the key to exist. A missing or unknown root gets the error reply.
    if (!roots.contains(root)) return Reply::envelope(12006, nullptr, "没有该评论");
    json reply = sample;
    json& data = reply["data"];
    data["root"] = roots[root];
    // The root matched a key made by std::to_string, so it is known to be a plain number here. A
    // comment without a thread isn't in `threads` and gets an empty list with count 0.
    auto it = threads.find(std::atoll(root.c_str()));
    const std::string pn = r.param("pn");
    const bool first = pn.empty() || pn == "1";
    data["replies"] = it != threads.end() && first ? it->second : json::array();
    data["page"] = {{"count", it != threads.end() ? it->second.size() : 0},
                    {"num", first ? 1 : std::atoi(pn.c_str())},
                    {"size", 20}};
    return Reply::json(reply);
  });
}

// Every cid of the data set, for its danmaku document.
std::vector<std::int64_t> all_cids(const json& view) {
  // A cid can turn up more than once, as when a choice leads back to the start. That does no harm,
  // since each one is given the same danmaku text.
  std::vector<std::int64_t> out;
  for (const auto& page : view["data"]["pages"]) out.push_back(page["cid"].get<std::int64_t>());
  json edges = sample_json("api.bilibili.com/x/stein/edgeinfo_v2.json")["data"];
  for (const auto& story : edges["story_list"]) out.push_back(story["cid"].get<std::int64_t>());
  for (const auto& q : edges["edges"]["questions"])
    for (const auto& c : q["choices"]) out.push_back(c["cid"].get<std::int64_t>());
  const json feed = sample_json("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json");
  // A feed item may have no cid, or one that isn't an integer; such items are passed over instead
  // of making `get` throw.
  for (const auto& item : feed["data"]["item"])
    if (item.contains("cid") && item["cid"].is_number_integer()) out.push_back(item["cid"].get<std::int64_t>());
  return out;
}

// The web home feed of the sample, its second card the interactive video.
json home_feed() {
  json feed = sample_json("api.bilibili.com/x/web-interface/wbi/index/top/feed/rcmd.json");
  json& items = feed["data"]["item"];
  // A feed with fewer than two cards is returned as it is, without the interactive video.
  if (items.size() > 1) {
    json& card = items[1];
    // The bvid, id and address must name the same video, since the view route accepts either the
    // bvid or the aid.
    card["bvid"] = kInteractiveBvid;
    card["id"] = kInteractiveAid;
    card["uri"] = std::string("https://www.bilibili.com/video/") + kInteractiveBvid;
    card["title"] = "互动视频：" + card["title"].get<std::string>();
  }
  return feed;
}

// The play-address data of the sample with the clip's streams at the given
// addresses: the whole MP4 when the request asks for it (fnval without the
// DASH bit), else the DASH video and audio streams.
json play_data(const DemoMedia& media, int fnval, const std::string& video, const std::string& audio,
               const std::string& mp4) {
  json data = sample_json("api.bilibili.com/x/player/wbi/playurl.json")["data"];
  // Milliseconds for `timelength` and `length`, while the DASH `duration` below is in whole
  // seconds: a clip of 2.5 seconds gives 2500 and 2.
  const int ms = static_cast<int>(media.seconds() * 1000);
  data["timelength"] = ms;
  // Bit 16 decides. An fnval of 1 gives the MP4, as does the 0 of a missing parameter; 16 and 4048
  // both have the bit and give DASH.
  if ((fnval & 16) == 0) {
    data["durl"] = json::array({{{"order", 1},
                                 {"length", ms},
                                 {"size", media.mp4_bytes().size()},
                                 {"ahead", ""},
                                 {"vhead", ""},
                                 {"url", mp4},
                                 {"backup_url", nullptr}}});
    // Just one of `durl` and `dash` is left in the data, whichever the sample brought along, so
    // the reply offers a single form of the clip.
    data.erase("dash");
    return data;
  }
  data.erase("durl");
  // The address and MIME keys are written in both spellings, camel case and underscore, so a
  // reader of either finds them.
  auto stream = [](int id, const std::string& url, const char* mime, const char* codecs) {
    return json{{"id", id},         {"baseUrl", url},   {"base_url", url},
                {"backupUrl", json::array()}, {"backup_url", json::array()},
                {"mimeType", mime}, {"mime_type", mime}, {"codecs", codecs}};
  };
  json v = stream(64, video, "video/mp4", "avc1.42c01e");
  v["width"] = 320;
  v["height"] = 240;
  data["dash"] = {{"duration", static_cast<int>(media.seconds())},
                  {"video", json::array({v})},
                  {"audio", json::array({stream(30280, audio, "audio/mp4", "mp4a.40.2")})},
                  {"dolby", {{"type", 0}, {"audio", nullptr}}},
                  {"flac", nullptr}};
  return data;
}

json player_play_data(const DemoMedia& media, int fnval) {
  return play_data(media, fnval, media.video_url(), media.audio_url(), media.mp4_url());
}

const std::string kCdnPath = "/upgcxcode/demo/";

json download_play_data(const DemoMedia& media, int fnval) {
  // The file names joined on below must match the File table in load_play_addresses, where the
  // routes for this host are registered. The query is no part of those routes.
  const std::string base = std::string("https://") + kCdnHost + kCdnPath;
  return play_data(media, fnval, base + "video.m4s?bvc=vod", base + "audio.m4s?bvc=vod",
                   base + "clip.mp4?bvc=vod");
}

int fnval_of(const LoggedRequest& r) {
  // std::stoi throws on an empty, non-numeric or too large value. Each of these becomes 0, which
  // play_data answers with the whole MP4.
  try {
    return std::stoi(r.param("fnval"));
  } catch (...) {
    return 0;
  }
}

// The player asks for the whole MP4 (fnval 1) or every stream (4048); the
// downloads ask for DASH alone (16) and take the CDN host over TLS, the
// way the real CDN serves them.
void load_play_addresses(FakeService& fake, const DemoMedia* media) {
  // Without media the samples go out with the addresses they hold, and the CDN routes below are
  // not registered.
  if (!media) {
    fake.get("/x/player/wbi/playurl", Reply::sample("api.bilibili.com/x/player/wbi/playurl.json"));
    fake.get("/pgc/player/web/playurl", Reply::sample("api.bilibili.com/pgc/player/web/playurl.json"));
    return;
  }
  fake.on("GET", kApi, "/x/player/wbi/playurl", [media](const LoggedRequest& r) {
    json reply = sample_json("api.bilibili.com/x/player/wbi/playurl.json");
    const int fnval = fnval_of(r);
    // Compared for equality, not by bit: 4048 contains 16 too, but it comes from the player and
    // must get the media's own addresses. Only exactly 16 is sent to the CDN host.
    reply["data"] = fnval == 16 ? download_play_data(*media, fnval) : player_play_data(*media, fnval);
    return Reply::json(reply);
  });
  // Episodes play through the player.
  fake.on("GET", kApi, "/pgc/player/web/playurl", [media](const LoggedRequest& r) {
    json reply = sample_json("api.bilibili.com/pgc/player/web/playurl.json");
    // Episodes get the media's own addresses for any fnval, 16 included, and their data goes under
    // `result` where videos have `data`.
    json result = player_play_data(*media, fnval_of(r));
    result["code"] = 0;
    reply["result"] = result;
    return Reply::json(reply);
  });
  struct File {
    const char* name;
    // Points into the media, so the copy of File held by each handler stays small and the clip's
    // bytes are not duplicated.
    const std::string* bytes;
    const char* type;
  };
  for (const File& f : {File{"video.m4s", &media->video_bytes(), "video/mp4"},
                        File{"audio.m4s", &media->audio_bytes(), "audio/mp4"},
                        File{"clip.mp4", &media->mp4_bytes(), "video/mp4"}}) {
    fake.on("GET", kCdnHost, kCdnPath + f.name, [f](const LoggedRequest& r) {
      // The CDN routes apply DemoMedia's rule for Referer and User-Agent, so a download that
      // leaves out the headers it asks for gets a 403 and no bytes.
      if (!DemoMedia::allowed(r.header("Referer"), r.header("User-Agent")))
        return Reply::text("forbidden", "text/plain", 403);
      return Reply::text(*f.bytes, f.type);
    });
  }
}

// Logins of a demo account: a QR code confirmed at the third poll, SMS (any
// number, any code) and password (any name and password). The nav reply
// follows the login cookie.
void load_demo_logins(FakeService& fake) {
  const std::string sess = kDemoSessdata;
  json logged_in = sample_json("api.bilibili.com/x/web-interface/nav.json");
  json logged_out = sample_json("api.bilibili.com/x/web-interface/nav.wbi.json");
  fake.on("GET", kApi, "/x/web-interface/nav", [=](const LoggedRequest& r) {
    auto it = r.cookies.find("SESSDATA");
    // Whether someone is logged in is read from the request's cookie each time and kept nowhere
    // here. A client that drops the cookie or sends another value is logged out at its next nav
    // request.
    return Reply::json(it != r.cookies.end() && it->second == sess ? logged_in : logged_out);
  });
  // The login cookies of the poll capture, for the demo account of the nav
  // sample.
  const std::string mid = std::to_string(logged_in["data"].value("mid", std::int64_t{0}));
  auto with_login = [sess, mid](Reply r) {
    // SESSDATA must hold the very string the nav route compares with. The domain is the parent
    // one, so cookies set by the passport host are sent to the API host as well.
    for (const std::string& c : {"SESSDATA=" + sess, std::string("bili_jct=demo-csrf-token"), "DedeUserID=" + mid,
                                 std::string("DedeUserID__ckMd5=demo"), std::string("sid=demo")})
      r.with_cookie(c + "; Path=/; Domain=bilibili.com");
    return r;
  };
  fake.on("GET", kPassport, "/x/passport-login/web/qrcode/generate",
          Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/generate.json"));
  // Shared, so that copies of the handler count on one counter, and atomic, so that polls may come
  // from several threads.
  auto polls = std::make_shared<std::atomic<int>>(0);
  fake.on("GET", kPassport, "/x/passport-login/web/qrcode/poll", [polls, with_login](const LoggedRequest&) {
    // Counts from 1: the first poll gets the 86101 sample, the second the 86090 sample, and the
    // third the login cookies. The counter then returns to 0, so the next login takes three polls
    // again.
    int n = ++*polls;
    if (n < 2) return Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.86101.json");
    if (n < 3) return Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.86090.json");
    *polls = 0;
    return with_login(Reply::sample("passport.bilibili.com/x/passport-login/web/qrcode/poll.json"));
  });
  fake.on("POST", kPassport, "/x/passport-login/sms/send",
          Reply::sample("passport.bilibili.com/x/passport-login/sms/send.json"));
  // The cookies are added once, here at registration, and the request isn't looked at, which is
  // why any number and code will do.
  fake.on("POST", kPassport, "/x/passport-login/login/sms",
          with_login(Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json")));
  // The login reply of the SMS sample answers a password too.
  fake.on("POST", kPassport, "/x/passport-login/oauth2/login",
          with_login(Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json")));
  fake.on("POST", kPassport, "/x/passport-login/oauth2/access_token",
          with_login(Reply::sample("passport.bilibili.com/x/passport-login/login/sms.json")));
  fake.on("GET", kPassport, "/x/safecenter/user/info",
          Reply::envelope(0, {{"account_info", {{"hide_tel", "138*****000"}, {"bind_tel", true}}},
                              {"sns_info", nullptr}}));
}

json live_room(const json& r) {
  // Renames the followed list's keys to those of the room lists, for example `room_id` to `roomid`
  // and `area_v2_name` to `area_name`. The room is const, so each key read must be present in the
  // sample.
  return {{"roomid", r["room_id"]}, {"title", r["title"]},         {"uname", r["uname"]},
          {"online", r["online"]},  {"area_name", r["area_v2_name"]}, {"uid", r["uid"]},
          {"face", r["face"]}};
}

// The followed rooms of the sample make every room list; the areas are
// the sample's parents and their areas.
void load_live(FakeService& fake, const DemoMedia* media) {
  json followed = sample_json("api.live.bilibili.com/xlive/web-ucenter/v1/xfetter/GetWebList.json");
  json rooms = json::array();
  // Ordered by parent id, which also sets the order of the area list sent out.
  std::map<std::int64_t, std::pair<std::string, json>> areas;  // parent -> (name, areas)
  for (const auto& r : followed["data"]["rooms"]) {
    rooms.push_back(live_room(r));
    // Both names are bound by reference, so the lines below write into the map. The first room of
    // a parent creates the entry, with a null list that has to become an array before it is
    // searched.
    auto& [name, list] = areas[r["area_v2_parent_id"].get<std::int64_t>()];
    name = r["area_v2_parent_name"].get<std::string>();
    if (!list.is_array()) list = json::array();
    json area = {{"id", r["area_v2_id"]}, {"name", r["area_v2_name"]}};
    // Several rooms can share an area; comparing id and name together lists it once.
    if (std::find(list.begin(), list.end(), area) == list.end()) list.push_back(area);
  }
  // The live room of the search sample, in the area list as its own area.
  json found = sample_json("api.bilibili.com/x/web-interface/wbi/search/type.live_room.item.json");
  std::string title = found.value("title", "");
  // The search sample marks the matched word in its title. Each tag is erased until none is left,
  // so `<em class="keyword">a</em>b` becomes `ab`.
  for (const char* tag : {"<em class=\"keyword\">", "</em>"})
    for (auto at = title.find(tag); at != std::string::npos; at = title.find(tag)) title.erase(at, std::strlen(tag));
  rooms.push_back({{"roomid", found["roomid"]}, {"title", title},         {"uname", found["uname"]},
                   {"online", found["online"]}, {"area_name", found["cate_name"]}, {"uid", found["uid"]}});
  // Must come before area_list is built from the map, or the area of the room just added would be
  // missing from it.
  areas[6] = {"网游", json::array({{{"id", 216}, {"name", found["cate_name"]}}})};
  json area_list = json::array();
  for (const auto& [id, entry] : areas) area_list.push_back({{"id", id}, {"name", entry.first}, {"list", entry.second}});
  fake.on("GET", kLive, "/xlive/web-interface/v1/index/getWebAreaList", Reply::envelope(0, {{"data", area_list}}));
  // One page of rooms; later pages are empty.
  auto room_page = [rooms](const char* page_param) {
    return [rooms, page_param](const LoggedRequest& r) {
      const std::string page = r.param(page_param);
      return Reply::envelope(0, {{"list", page.empty() || page == "1" ? rooms : json::array()},
                                 {"count", rooms.size()}});
    };
  };
  fake.on("GET", kLive, "/xlive/app-interface/v2/second/getList", room_page("pn"));
  fake.on("GET", kLive, "/room/v3/area/getRoomList", room_page("page"));

  // Every room is live, under its own id.
  fake.on("GET", kLive, "/room/v1/Room/get_info", [](const LoggedRequest& r) {
    json info = sample_json("api.live.bilibili.com/room/v1/Room/get_info.json");
    info["data"]["live_status"] = 1;
    try {
      // Parsed before anything is written: if the parameter is missing or not a number, std::stoll
      // throws and both ids stay as in the sample.
      std::int64_t id = std::stoll(r.param("room_id"));
      info["data"]["room_id"] = id;
      info["data"]["short_id"] = 0;
    } catch (...) {
    }
    return Reply::json(info);
  });
  json play = sample_json("api.live.bilibili.com/room/v1/Room/playUrl.json");
  // Every stream address becomes the clip's MP4, before the reply is made from `play`. Without
  // media the sample's addresses remain.
  if (media)
    for (auto& d : play["data"]["durl"]) d["url"] = media->mp4_url();
  fake.on("GET", kLive, "/room/v1/Room/playUrl", Reply::json(play));
  // The danmaku servers of the sample, on the https port: a pin stands for
  // that port alone.
  json danmu = sample_json("api.live.bilibili.com/xlive/web-room/v1/index/getDanmuInfo.json");
  for (auto& h : danmu["data"]["host_list"]) h["wss_port"] = 443;
  fake.on("GET", kLive, "/xlive/web-room/v1/index/getDanmuInfo", Reply::json(danmu));
}

}  // namespace

std::vector<std::string> live_danmaku_hosts() {
  std::vector<std::string> out;
  const json info = sample_json("api.live.bilibili.com/xlive/web-room/v1/index/getDanmuInfo.json");
  // Read from the same sample as the getDanmuInfo route, so these are the hosts a client is sent
  // to. Repeats are dropped and the first order is kept.
  for (const auto& h : info["data"]["host_list"]) {
    std::string host = h["host"].get<std::string>();
    if (std::find(out.begin(), out.end(), host) == out.end()) out.push_back(host);
  }
  return out;
}

void load_data_set(FakeService& fake, const DemoMedia* media) {
  for (const SampleRoute& r : kSampleRoutes) fake.on(r.method, r.host, r.path, Reply::sample(sample_file(r)));
  fake.get("/x/web-interface/wbi/index/top/feed/rcmd", Reply::json(home_feed()));

  // Missing from the samples: shaped as the replies they stand for.
  fake.on("GET", kApi, "/x/web-interface/wbi/index/top/feed/rcmd/ri", Reply::envelope(0, json::object()));
  // The by-video list has no sample of its own and borrows the one of all folders.
  fake.get("/x/v3/fav/folder/created/by-video",
           Reply::json(sample_json("api.bilibili.com/x/v3/fav/folder/created/list-all.json")));
  fake.on("POST", kVc, "/dynamic_repost/v1/dynamic_repost/repost", Reply::envelope(0, json::object()));
  fake.on("POST", kVc, "/web_im/v1/web_im/recall_msg", Reply::envelope(0, json::object()));
  json follow = sample_json("api.bilibili.com/x/space/bangumi/follow/list.json")["data"]["list"];
  fake.on("GET", kApi, "/pgc/view/web/season", [follow](const LoggedRequest& r) {
    // An unknown season id falls back to the first followed season. With an empty list it is an
    // empty object, and the defaults in the reply below apply.
    json season = follow.empty() ? json::object() : follow[0];
    for (const auto& s : follow)
      if (std::to_string(s.value("season_id", 0)) == r.param("season_id")) season = s;
    json episodes = json::array();
    const json view = sample_json("api.bilibili.com/x/player/pagelist.json")["data"];
    // Episodes are made from the sample video's parts and share its cids, so their danmaku routes
    // exist already. The part at index 1 becomes episode 900001 with the title `2`.
    for (std::size_t i = 0; i < view.size(); ++i)
      episodes.push_back({{"id", 900000 + i},
                          {"ep_id", 900000 + i},
                          {"cid", view[i]["cid"]},
                          {"aid", 85440373},
                          {"bvid", "BV117411r7R1"},
                          {"title", std::to_string(i + 1)},
                          {"long_title", view[i]["part"]},
                          {"badge", ""}});
    return Reply::json({{"code", 0},
                        {"message", "success"},
                        {"result",
                         {{"season_id", season.value("season_id", 0)},
                          {"title", season.value("title", "")},
                          {"evaluate", season.value("evaluate", "")},
                          {"episodes", episodes}}}});
  });

  // Videos: the sample's, with the parts of the part-list sample; the
  // interactive one of the home feed.
  json view = multi_part_view();
  json story = interactive_view();
  fake.on("GET", kApi, "/x/web-interface/view", [view, story](const LoggedRequest& r) {
    // Either id is enough to pick the interactive video. Any other request, even one without an
    // id, gets the multi-part video.
    const bool interactive = r.param("bvid") == kInteractiveBvid || r.param("aid") == std::to_string(kInteractiveAid);
    return Reply::json(interactive ? story : view);
  });
  fake.on("GET", kApi, "/x/player/v2", [](const LoggedRequest& r) {
    json player = sample_json("api.bilibili.com/x/player/v2.json");
    // The same test as in the view route, so that the two replies agree on which video is
    // interactive.
    if (r.param("bvid") == kInteractiveBvid || r.param("aid") == std::to_string(kInteractiveAid))
      player["data"]["interaction"] = {{"graph_version", 1}, {"msg", ""}, {"mark", 0}};
    return Reply::json(player);
  });
  load_play_addresses(fake, media);
  const std::string danmaku = sample_text("comment.bilibili.com/cid.xml");
  // One route per cid, all with the same text: cid 123 is served at `/123.xml`. The cids of the
  // story and the feed are included, so they have danmaku too.
  for (std::int64_t cid : all_cids(view))
    fake.on("GET", "comment.bilibili.com", "/" + std::to_string(cid) + ".xml",
            Reply::text(danmaku, "text/xml; charset=utf-8"));

  load_comments(fake);
  load_live(fake, media);
  load_demo_logins(fake);
  // The account's own submissions, from its space's videos; the upload line
  // itself is the caller's (FakeUpload).
  json audits = json::array();
  const json space = sample_json("api.bilibili.com/x/space/wbi/arc/search.json");
  // Reshapes each video of the space into a submission, with its play count as `view` and its
  // creation time as `ctime`.
  for (const auto& v : space["data"]["list"]["vlist"])
    audits.push_back({{"Archive",
                       {{"bvid", v["bvid"]}, {"title", v["title"]}, {"stat", {{"view", v["play"]}}},
                        {"ctime", v["created"]}}},
                      {"state", 0}});
  fake.on("GET", "member.bilibili.com", "/x/web/archives", [audits](const LoggedRequest& r) {
    const bool first = r.param("pn").empty() || r.param("pn") == "1";
    // The count stays the full number on later pages, whose list is empty. Their `pn` is given as
    // 2 whatever page was asked for.
    return Reply::envelope(0, {{"arc_audits", first ? audits : json::array()},
                               {"page", {{"count", audits.size()}, {"pn", first ? 1 : 2}, {"ps", 20}}}});
  });

  // The start-up network check's page.
  fake.on("GET", "www.bilibili.com", "/", Reply::text("<html><body>demo</body></html>"));
}

std::string live_danmaku_packet(const std::string& text, const std::string& user) {
  json msg = sample_json("broadcastlv.chat.bilibili.com/sub/DANMU_MSG.json");
  // The message keeps its fields by position: the text is element 1 of `info`, and the sender's
  // name is element 1 of the array at element 2. The rest stays as in the sample.
  msg["info"][1] = text;
  msg["info"][2][1] = user;
  return live::build_live_packet(msg.dump(), live::LiveDanmakuProtocol::PROTOCOL_VERSION_RAW,
                                 live::LiveDanmakuProtocol::OP_MESSAGE);
}

// This reply and the one below are binary, so their bytes may include zeros. Pass them on by the
// string's size, not as a C string.
std::string live_auth_reply() { return sample_text("broadcastlv.chat.bilibili.com/sub/auth-reply.bin"); }
std::string live_heartbeat_reply() { return sample_text("broadcastlv.chat.bilibili.com/sub/heartbeat-reply.bin"); }

}  // namespace vorlent::demo
