#include "live/live_danmaku_message.h"

#include <charconv>
#include <chrono>
#include <iterator>
#include <mutex>

#include "live/live_danmaku_protocol.h"
#include "live/live_message_fields.h"

namespace vorlent::live {

namespace {

constexpr std::string_view kDanmaku = "DANMU_MSG";
constexpr std::string_view kGift = "SEND_GIFT";
constexpr std::string_view kSuperChat = "SUPER_CHAT_MESSAGE";
constexpr std::string_view kInteract = "INTERACT_WORD";
constexpr std::size_t kPadding = detail::kReadPadding;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool is_plain_integer(std::string_view s) {
  std::size_t i = !s.empty() && s.front() == '-' ? 1 : 0;
  std::size_t digits = s.size() - i;
  if (digits == 0 || digits > 18) return false;
  if (s[i] == '0' && digits > 1) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A member as received (number or string, not converted). The usual ones, a
// plain string or integer, are made directly; anything else goes through the
// full parser, which gives null for what is not JSON.
Json member_value(std::string_view raw) {
  if (raw.empty()) return nullptr;
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    std::string_view inner = raw.substr(1, raw.size() - 2);
    bool plain = true;
    for (unsigned char c : inner)
      if (c == '\\' || c < 0x20 || c == '"') {
        plain = false;
        break;
      }
    // The reader has checked the body's UTF-8.
    if (plain) return Json(std::string(inner));
  } else if (is_plain_integer(raw)) {
    std::int64_t v = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), v);
    return Json(v);
  }
  Json v = Json::parse(raw, nullptr, false);
  return v.is_discarded() ? Json(nullptr) : v;
}

// The members of a gift and of a super chat, in the order of the accessors'
// keys: where the reader's field is at the top level, else in `data`.
constexpr detail::RecordField kGiftFields[] = {detail::GiftName, detail::Num, detail::Uname,
                                               detail::Uid, detail::Price, detail::TotalCoin};
constexpr const char* kGiftKeys[] = {"gift_name", "gift_num", "user_name",
                                     "uid", "price", "total_coin"};
constexpr detail::RecordField kSuperChatFields[] = {detail::Message, detail::Price,
                                                    detail::UserInfoUname, detail::Uid,
                                                    detail::BackgroundColor};
constexpr const char* kSuperChatKeys[] = {"message", "price", "user_name", "uid",
                                          "background_color"};
constexpr std::size_t kMembers = 6;

}  // namespace

struct LiveDanmakuMessage::Record {
  // Everything viewed here lies in `memory`: the cmd, the body and the texts
  // that had escapes are copies there, the rest views into the body.
  const detail::MessageMemory* memory = nullptr;
  std::string_view cmd;
  std::string_view bytes;
  std::size_t readable = 0;  // from the start of `bytes`
  double timestamp = 0;
  bool has_text = false;
  bool has_user = false;
  std::string_view text;
  std::string_view user;
  std::optional<std::int64_t> uid;
  std::int64_t color = LiveDanmakuMessage::WHITE;
  // Raw JSON in `bytes` of a gift's or super chat's members; empty if absent.
  std::string_view members[kMembers];
  mutable std::once_flag data_once;
  mutable Json data;
};

namespace {

using Record = LiveDanmakuMessage::Record;
using detail::MessageMemory;

std::string_view kept(MessageMemory& memory, bool in_body, std::string_view text) {
  return in_body ? text : memory.copy(text);
}

// A record of the body at `bytes` in `memory`, with `cmd` and the player's
// fields taken out; null for anything that is not one JSON object within
// the nesting limit. `cmd`, when given, is the record's instead, and the
// record is made whatever the body holds.
Record* make_record(MessageMemory& m, std::string_view bytes, std::size_t readable,
                    double timestamp, const std::string* cmd = nullptr) {
  detail::MessageFields f;
  if (!detail::read_message_fields(bytes.data(), bytes.size(), readable, f)) {
    if (!cmd) return nullptr;
    f = {};
  }
  Record& r = m.make<Record>();
  r.memory = &m;
  r.bytes = bytes;
  r.readable = readable;
  r.timestamp = timestamp;
  if (cmd)
    r.cmd = m.copy(*cmd);
  else if (f.has_cmd)
    r.cmd = m.copy(f.cmd);
  if (r.cmd == kDanmaku) {
    r.has_text = f.has_text;
    if (f.has_text) r.text = kept(m, f.text_in_body, f.text);
    r.has_user = f.has_user;
    if (f.has_user) r.user = kept(m, f.user_in_body, f.user);
    if (f.has_uid) r.uid = f.uid;
    if (f.has_color) r.color = f.color;
  } else if (r.cmd == kGift || r.cmd == kSuperChat) {
    bool gift = r.cmd == kGift;
    const detail::RecordField* fields = gift ? kGiftFields : kSuperChatFields;
    std::size_t n = gift ? std::size(kGiftFields) : std::size(kSuperChatFields);
    for (std::size_t i = 0; i < n; ++i)
      r.members[i] = !f.top[fields[i]].empty() ? f.top[fields[i]] : f.nested[fields[i]];
  }
  return &r;
}

Json record_of(const Record& r, const char* const* keys, std::size_t n) {
  Json out = Json::object();
  for (std::size_t i = 0; i < n; ++i) out[keys[i]] = member_value(r.members[i]);
  return out;
}

}  // namespace

LiveDanmakuMessage::LiveDanmakuMessage() = default;

LiveDanmakuMessage::LiveDanmakuMessage(std::shared_ptr<const Record> record)
    : record_(std::move(record)) {}

LiveDanmakuMessage::LiveDanmakuMessage(std::string cmd, const Json& data) {
  auto memory = std::make_shared<MessageMemory>(LiveDanmakuProtocol::MAX_HELD_BYTES);
  const std::string text = data.dump();
  Record* r = make_record(*memory, memory->copy(text, /*padded=*/true), text.size() + kPadding,
                          now_seconds(), &cmd);
  std::call_once(r->data_once, [&] { r->data = data; });
  record_ = std::shared_ptr<const Record>(std::move(memory), r);
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_json_text(std::string_view text) {
  return from_json_text(text, now_seconds());
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_json_text(std::string_view text, double timestamp) {
  try {
    return from_body(std::make_shared<MessageMemory>(LiveDanmakuProtocol::MAX_HELD_BYTES), text, 0,
                     timestamp);
  } catch (const MessageMemory::Exhausted&) {
    return std::nullopt;  // larger than a message may be
  }
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_body(const std::shared_ptr<MessageMemory>& memory,
                                                                std::string_view text,
                                                                std::size_t readable,
                                                                double timestamp) {
  if (readable < text.size() + kPadding) {
    text = memory->copy(text, /*padded=*/true);
    readable = text.size() + kPadding;
  }
  Record* r = make_record(*memory, text, readable, timestamp);
  if (!r) return std::nullopt;
  // The record lives as long as its memory; the message shares the memory.
  return LiveDanmakuMessage(std::shared_ptr<const Record>(memory, r));
}

std::size_t LiveDanmakuMessage::block_bytes() const { return record_ ? record_->memory->held() : 0; }

const void* LiveDanmakuMessage::block() const { return record_ ? record_->memory : nullptr; }

std::string_view LiveDanmakuMessage::cmd() const { return record_ ? record_->cmd : std::string_view(); }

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
    if (!r.data.is_object()) r.data = Json{{"cmd", std::string(r.cmd)}};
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
  if (!record_ || !record_->has_text) return std::nullopt;
  return std::string(record_->text);
}
std::optional<std::string> LiveDanmakuMessage::get_danmaku_user() const {
  if (!record_ || !record_->has_user) return std::nullopt;
  return std::string(record_->user);
}
std::optional<std::int64_t> LiveDanmakuMessage::get_danmaku_uid() const {
  return record_ ? record_->uid : std::nullopt;
}
std::int64_t LiveDanmakuMessage::get_danmaku_color() const {
  return record_ ? record_->color : WHITE;
}
// Built on each call from the raw members (as cheap as copying a kept value).
Json LiveDanmakuMessage::get_gift_info() const {
  if (!record_ || record_->cmd != kGift) return Json();
  return record_of(*record_, kGiftKeys, std::size(kGiftKeys));
}
Json LiveDanmakuMessage::get_super_chat_info() const {
  if (!record_ || record_->cmd != kSuperChat) return Json();
  return record_of(*record_, kSuperChatKeys, std::size(kSuperChatKeys));
}

}  // namespace vorlent::live
