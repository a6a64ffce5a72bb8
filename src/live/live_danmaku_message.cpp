#include "live/live_danmaku_message.h"

#include <chrono>
#include <mutex>

#include "live/live_danmaku_protocol.h"
#include "live/live_message_fields.h"

namespace vorlent::live {

namespace {

constexpr std::string_view kDanmaku = "DANMU_MSG";
constexpr std::string_view kGift = "SEND_GIFT";
constexpr std::string_view kSuperChat = "SUPER_CHAT_MESSAGE";
constexpr std::string_view kInteract = "INTERACT_WORD";
constexpr std::size_t kPadding = 64;  // simdjson's SIMDJSON_PADDING

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A member as received (number or string, not converted); the reader has
// already checked that the text is JSON.
Json member_value(std::string_view raw) {
  if (raw.empty()) return nullptr;
  Json v = Json::parse(raw, nullptr, false);
  return v.is_discarded() ? Json(nullptr) : v;
}

Json record_of(const detail::MessageFields& f,
               std::initializer_list<std::pair<const char*, detail::RecordField>> keys) {
  Json out = Json::object();
  for (const auto& [name, field] : keys)
    out[name] = member_value(!f.top[field].empty() ? f.top[field] : f.nested[field]);
  return out;
}

}  // namespace

struct LiveDanmakuMessage::Record {
  std::string cmd;
  // The text: in `own` (allocated with simdjson's padding behind it) or in
  // the batch that `owner` keeps alive.
  std::string own;
  std::shared_ptr<const char[]> owner;
  std::string_view bytes;
  std::size_t readable = 0;
  double timestamp = 0;
  std::optional<std::string> text;
  std::optional<std::string> user;
  std::optional<std::int64_t> uid;
  std::int64_t color = LiveDanmakuMessage::WHITE;
  Json gift;        // null unless a gift
  Json super_chat;  // null unless a super chat
  mutable std::once_flag data_once;
  mutable Json data;
};

namespace {

using Record = LiveDanmakuMessage::Record;

void assign_padded(Record& r, std::string_view text) {
  r.own.reserve(text.size() + kPadding);
  r.own.assign(text.data(), text.size());
  r.bytes = r.own;
  r.readable = r.own.capacity();
}

// Takes `cmd` and the player's fields out of the bytes; false for anything
// that is not one JSON object within the nesting limit.
bool extract(Record& r, bool keep_cmd) {
  detail::MessageFields f;
  if (!detail::read_message_fields(r.bytes.data(), r.bytes.size(), r.readable, f))
    return false;
  if (!keep_cmd) r.cmd = f.has_cmd ? std::string(f.cmd) : std::string();
  if (r.cmd == kDanmaku) {
    if (f.has_text) r.text = std::string(f.text);
    if (f.has_user) r.user = std::string(f.user);
    if (f.has_uid) r.uid = f.uid;
    if (f.has_color) r.color = f.color;
  } else if (r.cmd == kGift) {
    r.gift = record_of(f, {{"gift_name", detail::GiftName},
                           {"gift_num", detail::Num},
                           {"user_name", detail::Uname},
                           {"uid", detail::Uid},
                           {"price", detail::Price},
                           {"total_coin", detail::TotalCoin}});
  } else if (r.cmd == kSuperChat) {
    r.super_chat = record_of(f, {{"message", detail::Message},
                                 {"price", detail::Price},
                                 {"user_name", detail::UserInfoUname},
                                 {"uid", detail::Uid},
                                 {"background_color", detail::BackgroundColor}});
  }
  return true;
}

const Record& empty_record() {
  static const Record r;
  return r;
}

}  // namespace

LiveDanmakuMessage::LiveDanmakuMessage() = default;

LiveDanmakuMessage::LiveDanmakuMessage(std::shared_ptr<const Record> record)
    : record_(std::move(record)) {}

LiveDanmakuMessage::LiveDanmakuMessage(std::string cmd, const Json& data) {
  auto r = std::make_shared<Record>();
  r->cmd = std::move(cmd);
  r->timestamp = now_seconds();
  assign_padded(*r, data.dump());
  extract(*r, /*keep_cmd=*/true);
  std::call_once(r->data_once, [&] { r->data = data; });
  record_ = std::move(r);
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_json_text(std::string_view text) {
  return from_json_text(text, now_seconds());
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_json_text(std::string_view text, double timestamp) {
  auto r = std::make_shared<Record>();
  r->timestamp = timestamp;
  assign_padded(*r, text);
  if (!extract(*r, /*keep_cmd=*/false)) return std::nullopt;
  return LiveDanmakuMessage(std::shared_ptr<const Record>(std::move(r)));
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_batch_text(std::shared_ptr<const char[]> owner,
                                                                      std::string_view text,
                                                                      std::size_t readable, double timestamp) {
  if (readable < text.size() + kPadding) return from_json_text(text, timestamp);
  auto r = std::make_shared<Record>();
  r->timestamp = timestamp;
  r->owner = std::move(owner);
  r->bytes = text;
  r->readable = readable;
  if (!extract(*r, /*keep_cmd=*/false)) return std::nullopt;
  return LiveDanmakuMessage(std::shared_ptr<const Record>(std::move(r)));
}

const std::string& LiveDanmakuMessage::cmd() const {
  return record_ ? record_->cmd : empty_record().cmd;
}

const Json& LiveDanmakuMessage::data() const {
  static const Json empty = Json::object();
  if (!record_) return empty;
  const Record& r = *record_;
  std::call_once(r.data_once, [&r] {
    // Only the top level was checked on arrival; a body that is broken or
    // nested too deep further in gives an object holding just `cmd`.
    struct TooDeep {};
    try {
      r.data = Json::parse(
          r.bytes,
          [](int depth, Json::parse_event_t, Json&) {
            if (depth > LiveDanmakuProtocol::MAX_JSON_DEPTH) throw TooDeep{};
            return true;
          },
          /*allow_exceptions=*/false);
    } catch (...) {
      r.data = Json();
    }
    if (!r.data.is_object()) r.data = Json{{"cmd", r.cmd}};
  });
  return r.data;
}

double LiveDanmakuMessage::timestamp() const { return record_ ? record_->timestamp : 0.0; }
std::string_view LiveDanmakuMessage::raw() const {
  return record_ ? record_->bytes : std::string_view();
}

bool LiveDanmakuMessage::is_danmaku() const { return cmd() == kDanmaku; }
bool LiveDanmakuMessage::is_gift() const { return cmd() == kGift; }
bool LiveDanmakuMessage::is_super_chat() const { return cmd() == kSuperChat; }
bool LiveDanmakuMessage::is_interact() const { return cmd() == kInteract; }

std::optional<std::string> LiveDanmakuMessage::get_danmaku_text() const {
  return record_ ? record_->text : std::nullopt;
}
std::optional<std::string> LiveDanmakuMessage::get_danmaku_user() const {
  return record_ ? record_->user : std::nullopt;
}
std::optional<std::int64_t> LiveDanmakuMessage::get_danmaku_uid() const {
  return record_ ? record_->uid : std::nullopt;
}
std::int64_t LiveDanmakuMessage::get_danmaku_color() const {
  return record_ ? record_->color : WHITE;
}
Json LiveDanmakuMessage::get_gift_info() const { return record_ ? record_->gift : Json(); }
Json LiveDanmakuMessage::get_super_chat_info() const {
  return record_ ? record_->super_chat : Json();
}

}  // namespace vorlent::live
