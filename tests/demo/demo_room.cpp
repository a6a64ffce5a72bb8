/*
 * Relays JSON text frames between the connections of a room, with its whole state in one `Rooms`
 * object that the script's two callbacks share. Each frame is checked for size and shape, then
 * handled by its "type"; until a connection has joined, every other type gets an error. The
 * connection number leads to a `Member`, whose room key leads to the `Room` with the recipients
 * and the history. Nothing is sent from here: the handlers return actions for the server to carry
 * out.
 */
#include "demo/demo_room.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlent::demo {

using nlohmann::json;
using testing::WsTestServer;
using Action = WsTestServer::Action;
using Actions = WsTestServer::Actions;

namespace {

// The frames of one member's player that the others follow.
bool is_player_frame(const std::string& type) {
  return type == "play" || type == "pause" || type == "seek" || type == "rate" || type == "close" ||
         type == "change_video";
}

// The length is in bytes and only ASCII letters and digits pass: "demo1" is accepted, "a!" is
// already too short.
bool is_room_key(const std::string& key) {
  return key.size() >= 3 && key.size() <= 20 &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// A missing or non-string value reads as empty, where `get` on a wrong type would throw.
std::string text_of(const json& frame, const char* key) {
  auto it = frame.find(key);
  return it != frame.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string error_frame(const char* message) { return json{{"type", "error"}, {"message", message}}.dump(); }

struct Member {
  std::string room;
  std::string username;
  std::string bili_id;
};

// Exists from its first join until its last member leaves, and its history goes with it.
struct Room {
  std::vector<std::size_t> members;  // connections, in the order they joined
  std::deque<json> history;
  // Sum of the dumped sizes of the messages in `history`.
  std::size_t history_bytes = 0;
};

class Rooms {
 public:
  Actions on_frame(std::size_t connection, const WsTestServer::Frame& f) {
    if (!f.text) return {};
    if (f.data.size() > kRoomFrameLimit) return {Action::send_text(error_frame("消息过长"))};
    // With exceptions off, bad JSON gives a discarded value, which is no object either, so one
    // check covers both.
    const json frame = json::parse(f.data, nullptr, false);
    if (!frame.is_object()) return {Action::send_text(error_frame("消息格式错误"))};
    const std::string type = text_of(frame, "type");
    // Held until the actions are built. The private helpers rely on it and must not lock again, as
    // the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (type == "join") return join(connection, frame);
    auto it = members_.find(connection);
    if (it == members_.end()) return {Action::send_text(error_frame("请先加入房间"))};
    const Member& me = it->second;
    Room& room = rooms_[me.room];
    if (type == "heartbeat") return {Action::send_text(json{{"type", "heartbeat_ack"}}.dump())};
    if (type == "get_members") {
      json list = json::array();
      for (std::size_t c : room.members) {
        const Member& m = members_.at(c);
        list.push_back({{"username", m.username}, {"biliId", m.bili_id}});
      }
      return {Action::send_text(json{{"type", "members_list"}, {"members", list}}.dump())};
    }
    if (type == "get_messages") {
      json list = json::array();
      for (const auto& m : room.history) list.push_back(m);
      return {Action::send_text(json{{"type", "message_history"}, {"messages", list}}.dump())};
    }
    if (type == "send_message") {
      const std::string text = text_of(frame, "message");
      // Only refuses blank text; what is relayed and stored keeps its surrounding spaces.
      if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return {Action::send_text(error_frame("消息不能为空"))};
      // The name and id are the ones the member joined with.
      const json chat = {{"type", "chat_message"},
                         {"username", me.username},
                         {"message", text},
                         {"timestamp", now_seconds()},
                         {"bili_id", me.bili_id}};
      keep(room, chat);
      return to_members(room, chat.dump(), std::nullopt);
    }
    // Passes on the received text itself, not a new dump. "close" is a player frame here and does
    // not leave the room.
    if (is_player_frame(type)) return to_members(room, f.data, connection);
    return {};
  }

  Actions on_close(std::size_t connection) {
    std::lock_guard lock(mutex_);
    auto it = members_.find(connection);
    if (it == members_.end()) return {};
    // Moved out before the erase, since the room key and name are still needed afterwards.
    const Member me = std::move(it->second);
    members_.erase(it);
    Room& room = rooms_[me.room];
    std::erase(room.members, connection);
    if (room.members.empty()) {
      // Leaves `room` dangling, hence the immediate return.
      rooms_.erase(me.room);
      return {};
    }
    return to_members(room,
                      json{{"type", "user_left"}, {"username", me.username}, {"userCount", room.members.size()}}.dump(),
                      std::nullopt);
  }

 private:
  Actions join(std::size_t connection, const json& frame) {
    if (members_.count(connection)) return {Action::send_text(error_frame("已经加入房间"))};
    const std::string key = text_of(frame, "roomKey");
    // Checked before `rooms_[key]`, which would otherwise create an empty room for a bad key.
    if (!is_room_key(key)) return {Action::send_text(error_frame("房间密钥格式错误"))};
    Member me{key, text_of(frame, "username"), text_of(frame, "biliId")};
    if (me.username.empty()) me.username = "匿名用户";
    Room& room = rooms_[key];
    // Built before the newcomer is listed, so only the others get it, and the count needs the
    // added one: with one member present, both "user_joined" and "joined" say 2.
    Actions out = to_members(
        room, json{{"type", "user_joined"}, {"username", me.username}, {"userCount", room.members.size() + 1}}.dump(),
        std::nullopt);
    room.members.push_back(connection);
    members_[connection] = std::move(me);
    out.push_back(Action::send_text(
        json{{"type", "joined"}, {"roomKey", key}, {"userCount", room.members.size()}}.dump()));
    return out;
  }

  // `except` is left out: the sender of a player's frame.
  Actions to_members(const Room& room, const std::string& text, std::optional<std::size_t> except) {
    // An empty `except` differs from every connection number, so nobody is skipped.
    Actions out;
    for (std::size_t c : room.members)
      if (c != except) out.push_back(Action::send_text_to(c, text));
    return out;
  }

  void keep(Room& room, const json& chat) {
    const std::size_t bytes = chat.dump().size();
    room.history.push_back(chat);
    room.history_bytes += bytes;
    // Drops the oldest until both limits hold: with three messages of 16,000 bytes, a fourth
    // brings 64,000, over 49,152, so one goes and 48,000 remain. Stored messages never change, so
    // dumping one again gives the size that was added.
    while (room.history.size() > kRoomHistoryMessages || room.history_bytes > kRoomHistoryBytes) {
      room.history_bytes -= room.history.front().dump().size();
      room.history.pop_front();
    }
  }

  std::mutex mutex_;
  std::map<std::size_t, Member> members_;  // joined connections
  std::map<std::string, Room> rooms_;
};

}  // namespace

WsTestServer::Script room_script() {
  // Owned jointly by both callbacks, so it lives as long as either; each call makes separate
  // rooms.
  auto rooms = std::make_shared<Rooms>();
  WsTestServer::Script s;
  s.on_frame = [rooms](std::size_t connection, std::size_t, const WsTestServer::Frame& f) {
    return rooms->on_frame(connection, f);
  };
  s.on_close = [rooms](std::size_t connection) { return rooms->on_close(connection); };
  return s;
}

}  // namespace vorlent::demo
