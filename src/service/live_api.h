#pragma once
// Records of the live endpoints.
#include <cstdint>
#include <string>

#include "service/api/live_api.h"

namespace vorlent::service {

// What get_live_danmu_info returns: the service's danmaku-server data as it
// comes (`token`, `host_list` of servers with `host`, `port`, `wss_port`, tried
// in order, and any other keys), plus `uid`: the own mid, 0 without a login.
// The token authenticates the live connection and is never logged.
using DanmuInfo = LiveApi::DanmuInfo;

// The text raised for a live danmaku send the service refused with `code`.
std::string live_danmaku_send_error(std::int64_t code, const std::string& message);

}  // namespace vorlent::service
