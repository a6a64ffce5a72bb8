#pragma once
// The demo's watch-together room server: rooms by key, each with its
// members, its chat and its history. A join is answered with the room's
// member count and announced to the others; chat goes to every member of the
// room, its sender too; the players' frames go unchanged to the other
// members; member lists, history and heartbeats are answered; a member who
// leaves is announced.
#include <cstddef>

#include "support/ws_test_server.h"

namespace vorlent::demo {

// Frames longer than this are refused with an "error" and go nowhere.
inline constexpr std::size_t kRoomFrameLimit = 16 * 1024;
// Chat kept per room for "get_messages": the newest, at most this many and
// this many bytes, so that the history is one frame of a bounded size.
inline constexpr std::size_t kRoomHistoryMessages = 50;
inline constexpr std::size_t kRoomHistoryBytes = 48 * 1024;

testing::WsTestServer::Script room_script();

}  // namespace vorlent::demo
