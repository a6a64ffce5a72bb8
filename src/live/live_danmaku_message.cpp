#include "live/live_danmaku_message.h"

#include <charconv>
#include <chrono>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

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
  std::string cmd;
  // The body: in `own` (allocated with the reader's padding behind it) or in
  // the batch that holds this record.
  std::string own;
  std::string_view bytes;
  std::size_t readable = 0;
  double timestamp = 0;
  // Texts point into `bytes` unless they had escapes; then into the `own_`.
  bool has_text = false;
  bool has_user = false;
  std::string_view text;
  std::string_view user;
  std::string own_text;
  std::string own_user;
  std::optional<std::int64_t> uid;
  std::int64_t color = LiveDanmakuMessage::WHITE;
  // Raw JSON in `bytes` of a gift's or super chat's members; empty if absent.
  std::string_view members[kMembers];
  mutable std::once_flag data_once;
  mutable Json data;
  // The batch this record lives in, or none for a record of its own.
  const LiveDanmakuMessage::Batch* batch = nullptr;
};

// The records of a block's messages, made in place in runs of a fixed size
// (the first one inside the block itself), so no allocation depends on how
// many packets a batch claims to hold.
class LiveDanmakuMessage::Batch {
 public:
  static constexpr std::size_t kRun = 16;

  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() {
    for (std::size_t i = 0; i < used_; ++i) slot(i)->~Record();
  }

  Record& next() {
    if (used_ >= kRun && (used_ - kRun) / kRun == more_.size())
      more_.push_back(std::make_unique<Run>());
    Record* r = new (slot(used_)) Record();
    ++used_;
    return *r;
  }
  // Takes back the record `next` gave last.
  void drop_last() {
    --used_;
    slot(used_)->~Record();
  }

  detail::MessageBytes bytes;
  // The block's bytes and records.
  std::size_t held_bytes() const;

  struct Run {
    alignas(Record) unsigned char storage[kRun * sizeof(Record)];
  };

 private:
  Record* slot(std::size_t i) {
    Run& run = i < kRun ? first_ : *more_[(i - kRun) / kRun];
    return std::launder(reinterpret_cast<Record*>(run.storage + (i % kRun) * sizeof(Record)));
  }

  Run first_;
  std::vector<std::unique_ptr<Run>> more_;
  std::size_t used_ = 0;
};

namespace {

using Record = LiveDanmakuMessage::Record;

void assign_padded(Record& r, std::string_view text) {
  r.own.reserve(text.size() + kPadding);
  r.own.assign(text.data(), text.size());
  r.bytes = r.own;
  r.readable = r.own.capacity();
}

void keep_text(bool in_body, std::string_view text, std::string_view& view, std::string& own) {
  if (in_body) {
    view = text;
  } else {
    own.assign(text.data(), text.size());
    view = own;
  }
}

// Takes `cmd` and the player's fields out of the bytes; false for anything
// that is not one JSON object within the nesting limit.
bool extract(Record& r, bool keep_cmd) {
  detail::MessageFields f;
  if (!detail::read_message_fields(r.bytes.data(), r.bytes.size(), r.readable, f))
    return false;
  if (!keep_cmd) {
    if (f.has_cmd)
      r.cmd.assign(f.cmd.data(), f.cmd.size());
    else
      r.cmd.clear();
  }
  if (r.cmd == kDanmaku) {
    r.has_text = f.has_text;
    if (f.has_text) keep_text(f.text_in_body, f.text, r.text, r.own_text);
    r.has_user = f.has_user;
    if (f.has_user) keep_text(f.user_in_body, f.user, r.user, r.own_user);
    if (f.has_uid) r.uid = f.uid;
    if (f.has_color) r.color = f.color;
  } else if (r.cmd == kGift || r.cmd == kSuperChat) {
    bool gift = r.cmd == kGift;
    const detail::RecordField* fields = gift ? kGiftFields : kSuperChatFields;
    std::size_t n = gift ? std::size(kGiftFields) : std::size(kSuperChatFields);
    for (std::size_t i = 0; i < n; ++i)
      r.members[i] = !f.top[fields[i]].empty() ? f.top[fields[i]] : f.nested[fields[i]];
  }
  return true;
}

Json record_of(const Record& r, const char* const* keys, std::size_t n) {
  Json out = Json::object();
  for (std::size_t i = 0; i < n; ++i) out[keys[i]] = member_value(r.members[i]);
  return out;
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

std::shared_ptr<LiveDanmakuMessage::Batch> LiveDanmakuMessage::make_batch() {
  return std::make_shared<Batch>();
}

std::size_t LiveDanmakuMessage::new_batch_bytes() { return sizeof(Batch); }

detail::MessageBytes& LiveDanmakuMessage::batch_bytes(Batch& batch) { return batch.bytes; }

std::size_t LiveDanmakuMessage::batch_held_bytes(const Batch& batch) { return batch.held_bytes(); }

std::size_t LiveDanmakuMessage::most_held_for(std::size_t size, bool in_batch) {
  // The cmd, and the texts unescaped (together no longer than the body), each
  // in a string of its own; a record of its own copies the body with padding.
  constexpr std::size_t kString = 32;
  std::size_t most = sizeof(Record) + 2 * (size + kString);
  return most + (in_batch ? sizeof(Batch::Run) + sizeof(void*) : size + kPadding + kString);
}

std::optional<LiveDanmakuMessage> LiveDanmakuMessage::from_batch(const std::shared_ptr<Batch>& batch,
                                                                 std::string_view text,
                                                                 std::size_t readable,
                                                                 double timestamp) {
  if (readable < text.size() + kPadding) return from_json_text(text, timestamp);
  Record& r = batch->next();
  r.batch = batch.get();
  r.timestamp = timestamp;
  r.bytes = text;
  r.readable = readable;
  if (!extract(r, /*keep_cmd=*/false)) {
    batch->drop_last();
    return std::nullopt;
  }
  // The record lives as long as its batch; the message shares the batch.
  return LiveDanmakuMessage(std::shared_ptr<const Record>(batch, &r));
}

std::size_t LiveDanmakuMessage::Batch::held_bytes() const {
  return sizeof(Batch) + bytes.held_bytes() + more_.capacity() * sizeof(more_[0]) +
         more_.size() * sizeof(Run);
}

std::size_t LiveDanmakuMessage::held_bytes() const {
  if (!record_) return 0;
  const Record& r = *record_;
  return sizeof(Record) + detail::heap_bytes(r.cmd) + r.own.capacity() + r.own_text.capacity() +
         r.own_user.capacity();
}

std::size_t LiveDanmakuMessage::block_bytes() const {
  return record_ && record_->batch ? record_->batch->held_bytes() : 0;
}

const void* LiveDanmakuMessage::block() const {
  if (!record_) return nullptr;
  return record_->batch ? static_cast<const void*>(record_->batch)
                        : static_cast<const void*>(record_.get());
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
