#pragma once
// The demo's data set on a FakeService: every list and flow the main window
// reaches, made from the sample replies and shaped where a sample is
// missing. Streams for the player go to the plain loopback clip (libvlc
// knows nothing of the override); streams for downloads go to the CDN host,
// which the fake serves over TLS like the service's other hosts.
#include <cstdint>
#include <string>
#include <vector>

#include "support/demo_media.h"
#include "support/fake_service.h"

namespace vorlent::demo {

// The CDN host of the download addresses; pinned to the fake like the rest.
inline const char* kCdnHost = "upos-sz-mirrorcos.bilivideo.com";
// The hosts of the live danmaku servers the room's danmaku info names.
std::vector<std::string> live_danmaku_hosts();
// The watch-together room server the override names.
inline const char* kSyncServer = "wss://sync.vorlent.test/";
inline const char* kSyncHost = "sync.vorlent.test";
// The home feed's video that is interactive (its parts are choices).
inline const char* kInteractiveBvid = "BV1demo4story";
inline constexpr std::int64_t kInteractiveAid = 85440374;

// The cookie the demo's logins set and its navigation reply follows.
inline const char* kDemoSessdata = "demo-sessdata";

// `media` may be null: the play addresses are then the sample's own.
void load_data_set(testing::FakeService& fake, const testing::DemoMedia* media);

// One live danmaku packet (operation 5, plain JSON) of the sample DANMU_MSG
// with `text` from `user`.
std::string live_danmaku_packet(const std::string& text, const std::string& user);
// The sample replies of the danmaku server: the auth reply and a heartbeat
// reply (popularity).
std::string live_auth_reply();
std::string live_heartbeat_reply();

}  // namespace vorlent::demo
