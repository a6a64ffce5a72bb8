#include "service/content_decoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace vorlent::service {

namespace {

// A list longer than this is no reply of a real server.
constexpr std::size_t kMaxCodings = 4;

// One coding of a Content-Encoding value as compared: blanks cut, lower case.
std::string coding_name(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct ContentDecoder::Layer {
  virtual ~Layer() = default;
  // False on a broken stream (`error` says why) or when `out` said stop.
  virtual bool decode(const char* data, std::size_t size, const ContentDecoder::Sink& out,
                      std::string& error) = 0;
  virtual bool ended() const = 0;
};

namespace {

// gzip (members one after another, as the format allows) or deflate, which
// servers send as a zlib stream or, against the rule, as a bare one or as
// gzip. The three never begin alike.
class ZlibLayer final : public ContentDecoder::Layer {
 public:
  explicit ZlibLayer(bool gzip) : gzip_(gzip) {}
  ~ZlibLayer() override {
    if (started_) inflateEnd(&z_);
  }

  bool decode(const char* data, std::size_t size, const ContentDecoder::Sink& out,
              std::string& error) override {
    if (!started_) {
      int bits = 15 + 16;
      if (!gzip_) {
        // A zlib header (method 8, a window of at most 32 KiB, check bits) or
        // else a bare stream; its two bytes may come in two pieces.
        while (head_.size() < 2 && size > 0) {
          head_.push_back(*data++);
          --size;
        }
        if (head_.size() < 2) return true;
        auto b0 = static_cast<unsigned char>(head_[0]);
        auto b1 = static_cast<unsigned char>(head_[1]);
        if (b0 == 0x1F && b1 == 0x8B) {
          gzip_ = true;
        } else {
          bits = (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0 ? 15 : -15;
        }
      }
      if (inflateInit2(&z_, bits) != Z_OK) return fail(error, "cannot start the decoder");
      started_ = true;
      if (!head_.empty()) {
        std::string head = std::move(head_);
        if (!inflate_some(head.data(), head.size(), out, error)) return false;
      }
    }
    return inflate_some(data, size, out, error);
  }

  bool ended() const override { return started_ && ended_; }

 private:
  bool inflate_some(const char* data, std::size_t size, const ContentDecoder::Sink& out,
                    std::string& error) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (ended_) {
        if (z_.avail_in == 0) return true;
        if (!gzip_) return fail(error, "data after the end of the compressed body");
        // The next gzip member.
        if (inflateReset(&z_) != Z_OK) return fail(error, "cannot restart the decoder");
        ended_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(buf_.data());
      z_.avail_out = static_cast<uInt>(buf_.size());
      int rc = inflate(&z_, Z_NO_FLUSH);
      std::size_t made = buf_.size() - z_.avail_out;
      if (rc == Z_STREAM_END) ended_ = true;
      if (made > 0 && !out(buf_.data(), made)) return false;
      if (rc == Z_STREAM_END) continue;
      if (rc == Z_BUF_ERROR) return true;  // all input taken, no output left
      if (rc != Z_OK) return fail(error, z_.msg ? z_.msg : "broken compressed body");
      if (z_.avail_in == 0 && z_.avail_out > 0) return true;
    }
  }

  static bool fail(std::string& error, const char* why) {
    error = why;
    return false;
  }

  bool gzip_;
  bool started_ = false;
  bool ended_ = false;
  std::string head_;
  z_stream z_{};
  std::vector<char> buf_ = std::vector<char>(ContentDecoder::kPieceBytes);
};

class BrotliLayer final : public ContentDecoder::Layer {
 public:
  BrotliLayer() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  ~BrotliLayer() override {
    if (state_) BrotliDecoderDestroyInstance(state_);
  }

  bool decode(const char* data, std::size_t size, const ContentDecoder::Sink& out,
              std::string& error) override {
    if (!state_) {
      error = "cannot start the decoder";
      return false;
    }
    if (ended_) {
      if (size == 0) return true;
      error = "data after the end of the compressed body";
      return false;
    }
    auto next_in = reinterpret_cast<const std::uint8_t*>(data);
    std::size_t avail_in = size;
    for (;;) {
      auto next_out = reinterpret_cast<std::uint8_t*>(buf_.data());
      std::size_t avail_out = buf_.size();
      auto rc = BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out,
                                              nullptr);
      std::size_t made = buf_.size() - avail_out;
      if (made > 0 && !out(buf_.data(), made)) return false;
      switch (rc) {
        case BROTLI_DECODER_RESULT_SUCCESS:
          ended_ = true;
          if (avail_in == 0) return true;
          error = "data after the end of the compressed body";
          return false;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
          continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
          return true;
        default:
          error = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_));
          return false;
      }
    }
  }

  bool ended() const override { return ended_; }

 private:
  BrotliDecoderState* state_;
  bool ended_ = false;
  std::vector<char> buf_ = std::vector<char>(ContentDecoder::kPieceBytes);
};

// The codings of one Content-Encoding value, added to `out`; past the most a
// decoder takes, one more is enough to refuse the list.
void add_codings(std::string_view value, std::vector<std::string>& out) {
  while (!value.empty() && out.size() <= kMaxCodings) {
    auto comma = value.find(',');
    std::string coding = coding_name(value.substr(0, comma));
    value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
    if (!coding.empty() && coding != "identity") out.push_back(std::move(coding));
  }
}

}  // namespace

std::vector<std::string> content_codings(const Headers& headers) {
  std::vector<std::string> codings;
  for (const auto& [name, value] : headers)
    if (header_name_equal(name, "Content-Encoding")) add_codings(value, codings);
  return codings;
}

ContentDecoder::ContentDecoder(std::string_view content_encoding)
    : ContentDecoder([&] {
        std::vector<std::string> codings;
        add_codings(content_encoding, codings);
        return codings;
      }()) {}

ContentDecoder::ContentDecoder(const std::vector<std::string>& codings) {
  std::vector<std::unique_ptr<Layer>> applied;
  for (const std::string& coding : codings) {
    if (applied.size() == kMaxCodings) {
      unknown_ = "more than " + std::to_string(kMaxCodings) + " codings";
      break;
    }
    if (coding == "gzip" || coding == "x-gzip") {
      applied.push_back(std::make_unique<ZlibLayer>(true));
    } else if (coding == "deflate") {
      applied.push_back(std::make_unique<ZlibLayer>(false));
    } else if (coding == "br") {
      applied.push_back(std::make_unique<BrotliLayer>());
    } else {
      unknown_ = coding;
      break;
    }
  }
  if (!unknown_.empty()) {
    error_ = "unknown content encoding: " + unknown_;
    return;
  }
  // The coding applied last is undone first.
  std::reverse(applied.begin(), applied.end());
  layers_ = std::move(applied);
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::feed(const char* data, std::size_t size, const Sink& sink) {
  if (failed_ || !unknown_.empty()) return false;
  if (size == 0) return true;
  if (!feed_from(0, data, size, sink)) {
    failed_ = true;
    if (error_.empty() && !stopped_) error_ = "broken compressed body";
    return false;
  }
  return true;
}

bool ContentDecoder::feed_from(std::size_t layer, const char* data, std::size_t size,
                               const Sink& sink) {
  if (layer == layers_.size()) {
    if (sink(data, size)) return true;
    stopped_ = true;
    return false;
  }
  Sink next = [this, layer, &sink](const char* d, std::size_t n) {
    return feed_from(layer + 1, d, n, sink);
  };
  std::string why;
  bool ok = layers_[layer]->decode(data, size, next, why);
  if (!ok && !stopped_ && error_.empty()) error_ = why.empty() ? "broken compressed body" : why;
  return ok;
}

bool ContentDecoder::complete() const {
  if (failed_ || !unknown_.empty()) return false;
  return std::all_of(layers_.begin(), layers_.end(), [](const auto& l) { return l->ended(); });
}

BodyDecoder::BodyDecoder(const Headers& reply_headers, Options options, ContentDecoder::Sink sink)
    : options_(options), sink_(std::move(sink)) {
  std::vector<std::string> codings = content_codings(reply_headers);
  if (!codings.empty() || !options_.unlabelled_gzip)
    decoder_ = std::make_unique<ContentDecoder>(codings);
}

BodyDecoder::~BodyDecoder() = default;

bool BodyDecoder::fail(Failure why) {
  failure_ = why;
  return false;
}

bool BodyDecoder::feed(const char* data, std::size_t size) {
  if (failure_ != Failure::None) return false;
  if (size == 0) return true;
  received_ += size;
  if (options_.max_bytes && received_ > options_.max_bytes) return fail(Failure::TooLarge);
  if (!decoder_) {
    constexpr std::string_view kGzipMagic = "\x1F\x8B";
    std::size_t take = std::min(size, kGzipMagic.size() - head_.size());
    head_.append(data, take);
    data += take;
    size -= take;
    if (head_.size() < kGzipMagic.size()) return true;
    decoder_ = std::make_unique<ContentDecoder>(head_ == kGzipMagic ? "gzip" : "");
    std::string head = std::move(head_);
    head_.clear();
    if (!pass(head.data(), head.size())) return false;
  }
  return pass(data, size);
}

bool BodyDecoder::pass(const char* data, std::size_t size) {
  if (size == 0) return true;
  bool over = false;
  bool ok = decoder_->feed(data, size, [&](const char* d, std::size_t n) {
    decoded_ += n;
    if (options_.max_bytes && decoded_ > options_.max_bytes) {
      over = true;
      return false;
    }
    return sink_(d, n);
  });
  if (ok) return true;
  if (over) return fail(Failure::TooLarge);
  return fail(decoder_->stopped() ? Failure::Stopped : Failure::Undecodable);
}

bool BodyDecoder::finish() {
  if (failure_ != Failure::None) return false;
  if (received_ == 0) return true;
  if (!decoder_) {
    // Shorter than the gzip magic: nothing to unpack.
    decoder_ = std::make_unique<ContentDecoder>("");
    std::string head = std::move(head_);
    head_.clear();
    if (!pass(head.data(), head.size())) return false;
  }
  return decoder_->complete() || fail(Failure::Cut);
}

std::string BodyDecoder::error() const {
  switch (failure_) {
    case Failure::None:
    case Failure::Stopped:
      return {};
    case Failure::TooLarge:
      return "the reply's body is over its cap of " + std::to_string(options_.max_bytes) + " bytes";
    case Failure::Undecodable:
      return "the reply's body cannot be decoded: " + decoder_->error();
    case Failure::Cut:
      return "the reply's compressed body stops before its end";
  }
  return {};
}

}  // namespace vorlent::service
