#pragma once
// Pieces shared by the danmaku converter and the danmaku reader: the
// document's `p` fields, and text handled by code points (never bytes).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace vorlent::playback {

// One UTF-8 sequence at `pos`: its code point and length. A broken sequence
// counts as one U+FFFD of one byte, so every byte is consumed exactly once.
char32_t decode_code_point(std::string_view text, std::size_t pos, std::size_t& length);

std::size_t count_code_points(std::string_view text);
// The first `count` code points of the text.
std::string_view first_code_points(std::string_view text, std::size_t count);
// The text without surrounding white space (ASCII and Unicode blanks alike).
std::string_view strip_blanks(std::string_view text);

// The comma-separated fields of a `p` attribute.
std::vector<std::string_view> split_fields(std::string_view p);
// Comments later than this (one day, in seconds) are no point in a video.
inline constexpr double kLatestDanmakuTime = 86400;
inline constexpr double kMaxDanmakuTime = kLatestDanmakuTime;
// A comment time: a finite decimal number from 0 to kLatestDanmakuTime, else
// no value. Every reader of a comment's time goes through here.
std::optional<double> read_time_field(std::string_view field);
// A whole decimal number that fits 64 bits, else no value.
std::optional<std::int64_t> read_whole_field(std::string_view field);

// A `d` element's `p` holds at least this many fields.
inline constexpr std::size_t kMinimumDanmakuFields = 8;

// One `d` element read from its `p` fields; `text` points into the document.
struct DanmakuEntry {
  double time;
  std::int64_t mode;
  std::optional<std::int64_t> size;  // no value when the field is not a number
  std::int64_t color;
  std::string_view text;  // without surrounding blanks
};

// Parses a copy of the document as it is sent (white-space text kept, no
// entities loaded from outside).
pugi::xml_parse_result load_danmaku_document(pugi::xml_document& doc, std::string_view xml);
// One `d` element; no value when its text or `p` is empty, `p` has too few
// fields, or its time, mode or colour is not a number.
std::optional<DanmakuEntry> read_danmaku_entry(pugi::xml_node d);
// The same from the element's text and `p` as the parser gives them.
std::optional<DanmakuEntry> read_danmaku_fields(std::string_view text, std::string_view p);
// The `d` children of the root, in document order: what the two functions
// below walk.
std::size_t count_danmaku_elements(const pugi::xml_document& doc);
// The entries in document order, each read by read_danmaku_entry.
std::vector<DanmakuEntry> danmaku_entries(const pugi::xml_document& doc);

// Told of each `d` child of the root: its text and first `p`, references
// decoded, exactly as the parser would give them.
class PlainDanmakuVisitor {
 public:
  virtual void on_danmaku(std::string_view text, std::string_view p) = 0;

 protected:
  ~PlainDanmakuVisitor() = default;
};

// Reads a document in one pass without building a tree, when it is written
// the plain way the comment host writes it: an optional XML declaration, one
// root whose children are elements holding text only, double-quoted
// attributes, no comments, CDATA, DOCTYPE, carriage returns or NULs, and no
// references but the five named ones. Anything else gives false, perhaps
// after some entries were told; the caller then drops them and parses the
// document with the full parser, which gives the same entries and the error
// message. Texts with references are decoded into `decoded`; the others
// point into `xml`.
bool scan_plain_danmaku(std::string_view xml, std::deque<std::string>& decoded,
                        PlainDanmakuVisitor& visitor);

}  // namespace vorlent::playback
