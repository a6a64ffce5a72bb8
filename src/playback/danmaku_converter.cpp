#include "playback/danmaku_converter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

#include "playback/danmaku_text.h"
#include "playback/large_buffer.h"

namespace vorlent::playback {

namespace {

// Floor division and modulo with the sign rules of the time format's
// reference arithmetic, done in double precision on purpose: 0.29 s must
// come out as 28 centiseconds.
double floor_mod(double a, double b) {
  double m = std::fmod(a, b);
  if (m != 0 && ((b < 0) != (m < 0))) m += b;
  return m;
}
double floor_div(double a, double b) {
  double m = std::fmod(a, b);
  double d = (a - m) / b;
  if (m != 0 && ((b < 0) != (m < 0))) d -= 1.0;
  if (d == 0) return 0;
  double f = std::floor(d);
  if (d - f > 0.5) f += 1.0;
  return f;
}

// An event line besides its text, written on the stack and appended to the
// script at once. Every piece is bounded, so the whole fits with room to spare.
class LineWriter {
 public:
  void put(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  void put(char c) { *p_++ = c; }
  void put_int(std::int64_t v) { p_ = std::to_chars(p_, p_ + 24, v).ptr; }
  void put_two_digits(std::int64_t v) {
    if (v >= 0 && v < 10) put('0');
    put_int(v);
  }
  void put_ass_colour(std::int64_t rgb) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    put("&H00");
    for (int shift : {0, 8, 16}) {  // blue, green, red
      auto byte = static_cast<unsigned>((rgb >> shift) & 0xFF);
      put(kHex[byte >> 4]);
      put(kHex[byte & 0xF]);
    }
  }
  // H:MM:SS.cc, truncated to centiseconds.
  void put_time(double seconds) {
    put_int(static_cast<std::int64_t>(floor_div(seconds, 3600)));
    put(':');
    put_two_digits(static_cast<std::int64_t>(floor_div(floor_mod(seconds, 3600), 60)));
    put(':');
    put_two_digits(static_cast<std::int64_t>(floor_mod(seconds, 60)));
    put('.');
    put_two_digits(static_cast<std::int64_t>(floor_mod(seconds, 1) * 100));
  }
  std::string_view written() const {
    return {buf_, static_cast<std::size_t>(p_ - buf_)};
  }

 private:
  // Two times of four numbers, the longest style and four more numbers, no
  // number over 21 characters: under 320 bytes.
  char buf_[384];
  char* p_ = buf_;
};

// The shortest `d` element that gives a comment: `<d p="0,1,1,1,,,,">x</d>`.
constexpr std::size_t kShortestCommentBytes = 24;

// An event line's bytes besides its text, with room to spare: two times of
// a day at most, the style and every number at their longest.
constexpr std::size_t kEventBytesBesideText = 192;

std::string parse_error_message(const pugi::xml_parse_result& r) {
  return std::string("XML解析失败: ") + r.description() + " (offset " +
         std::to_string(r.offset) + ")";
}

}  // namespace

ImprovedDanmakuConverter::ImprovedDanmakuConverter(int video_width, int video_height,
                                                   int font_size)
    : width_(video_width), height_(video_height), font_size_(font_size) {
  if (font_size <= 0) throw std::invalid_argument("font size must be positive");
  row_pitch_ = font_size_ + 4;
  rows_ = static_cast<int>(floor_div(height_ - bottom_reserve_, row_pitch_));
  const auto table_size = static_cast<std::size_t>(std::max(rows_, 0));
  scroll_rows_.assign(table_size, std::nullopt);
  bottom_rows_.assign(table_size, std::nullopt);
  top_rows_.assign(table_size, std::nullopt);
}

std::string ImprovedDanmakuConverter::_format_time(double seconds) {
  LineWriter line;
  line.put_time(seconds);
  return std::string(line.written());
}

std::string ImprovedDanmakuConverter::_header() const {
  const std::string f = std::to_string(font_size_);
  const std::string style_tail =
      ",&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,";
  std::string h;
  h += "[Script Info]\n";
  h += "Title: Bilibili弹幕\n";
  h += "ScriptType: v4.00+\n";
  h += "Collisions: Normal\n";
  h += "PlayDepth: 0\n";
  h += "PlayResX: " + std::to_string(width_) + "\n";
  h += "PlayResY: " + std::to_string(height_) + "\n";
  h += "\n";
  h += "[V4+ Styles]\n";
  h += "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
       "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
       "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
  h += "Style: Default,Microsoft YaHei," + f + style_tail + "2,20,20,20,1\n";
  h += "Style: Top,Microsoft YaHei," + f + style_tail + "8,20,20,20,1\n";
  h += "Style: Bottom,Microsoft YaHei," + f + style_tail + "2,20,20,20,1\n";
  h += "\n";
  h += "[Events]\n";
  h += "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  return h;
}

ImprovedDanmakuConverter::RowTable* ImprovedDanmakuConverter::_table_for(std::int64_t mode) {
  if (mode >= 1 && mode <= 3) return &scroll_rows_;
  if (mode == 4) return &bottom_rows_;
  if (mode == 5) return &top_rows_;
  return nullptr;
}

double ImprovedDanmakuConverter::_lifetime_for(std::int64_t mode) const {
  return (mode == 4 || mode == 5) ? still_lifetime_ : scroll_lifetime_;
}

bool ImprovedDanmakuConverter::_is_row_free(const RowTable& table, std::int64_t row,
                                            double time, double lifetime) const {
  const auto& entry = table[static_cast<std::size_t>(row)];
  return !entry || *entry + lifetime <= time;
}

void ImprovedDanmakuConverter::_mark_rows(RowTable& table, std::int64_t start,
                                          std::int64_t height, double time) const {
  for (std::int64_t r = start; r < start + height && r < rows_; ++r)
    table[static_cast<std::size_t>(r)] = time;
}

std::optional<int> ImprovedDanmakuConverter::_find_free_row(RowTable& table,
                                                            const Comment& c) const {
  const double lifetime = _lifetime_for(c.mode);
  std::int64_t start = 0;
  while (start <= static_cast<std::int64_t>(rows_) - c.height) {
    std::int64_t count = 0;
    for (std::int64_t r = start; r < start + c.height && r < rows_; ++r) {
      if (!_is_row_free(table, r, c.time, lifetime)) break;
      ++count;
    }
    if (count >= c.height) {
      _mark_rows(table, start, c.height, c.time);
      return static_cast<int>(start);
    }
    start += count > 0 ? count : 1;
  }
  return std::nullopt;
}

double ImprovedDanmakuConverter::_text_width(std::string_view text) const {
  const double wide = 1.2 * font_size_;
  const double narrow = 0.6 * font_size_;
  double width = 0;
  for (std::size_t pos = 0, len = 1; pos < text.size(); pos += len) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      len = 1;
      width += narrow;
    } else {
      // Every other code point, and every broken byte, is wide.
      decode_code_point(text, pos, len);
      width += wide;
    }
  }
  return width;
}

void ImprovedDanmakuConverter::_append_event(std::string& out, const Comment& c,
                                             int row) const {
  LineWriter line;
  line.put("Dialogue: 0,");
  line.put_time(c.time);
  line.put(',');
  line.put_time(c.time + _lifetime_for(c.mode));
  line.put(',');
  const std::int64_t top_y = static_cast<std::int64_t>(row) * row_pitch_ + font_size_;
  if (c.mode >= 1 && c.mode <= 3) {
    line.put("Default,,0,0,0,,{\\move(");
    line.put_int(width_);
    line.put(',');
    line.put_int(top_y);
    line.put(',');
    line.put_int(-c.width);
    line.put(',');
    line.put_int(top_y);
  } else {
    const std::int64_t y =
        c.mode == 4 ? static_cast<std::int64_t>(height_) - bottom_reserve_ - top_y : top_y;
    line.put(c.mode == 4 ? "Bottom,,0,0,0,,{\\pos(" : "Top,,0,0,0,,{\\pos(");
    line.put_int(static_cast<std::int64_t>(floor_div(width_, 2)));
    line.put(',');
    line.put_int(y);
  }
  line.put(")\\c");
  line.put_ass_colour(c.color);
  line.put('}');
  const std::string_view head = line.written();
  out.append(head.data(), head.size());
  // A line feed would end the event: it becomes a blank.
  std::string_view rest = c.text;
  for (auto lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
    out.append(rest.data(), lf);
    out.push_back(' ');
    rest.remove_prefix(lf + 1);
  }
  out.append(rest.data(), rest.size());
  out.push_back('\n');
}

std::optional<ImprovedDanmakuConverter::Comment> ImprovedDanmakuConverter::_comment_of(
    std::string_view text, std::string_view p) {
  auto e = read_danmaku_fields(text, p);
  // Without a size, or in a mode that has no rows, a comment never shows.
  if (!e || !e->size || !_table_for(e->mode)) return std::nullopt;
  // Rows needed: size over the font size, rounded up (exact in integers).
  const std::int64_t height = *e->size / font_size_ + ((*e->size % font_size_ > 0) ? 1 : 0);
  // Measured here, in document order, while the text is fresh in the cache.
  const std::int64_t width =
      e->mode <= 3 ? static_cast<std::int64_t>(_text_width(e->text)) : 0;
  return Comment{e->text, e->time, height, width, static_cast<std::uint32_t>(e->color & 0xFFFFFF),
                 static_cast<std::uint8_t>(e->mode)};
}

class ImprovedDanmakuConverter::CommentCollector final : public PlainDanmakuVisitor {
 public:
  CommentCollector(ImprovedDanmakuConverter& converter, std::vector<Comment>& comments)
      : converter_(converter), comments_(comments) {}
  void on_danmaku(std::string_view text, std::string_view p) override {
    if (auto c = converter_._comment_of(text, p)) comments_.push_back(*c);
  }

 private:
  ImprovedDanmakuConverter& converter_;
  std::vector<Comment>& comments_;
};

std::string ImprovedDanmakuConverter::xml_to_ass(std::string_view xml_content) {
  std::vector<Comment> comments;
  // Texts with references, which the comments point into.
  std::deque<std::string> decoded;
  // The plain form the comment host writes is read in one pass without a
  // tree, into a list sized for the most comments the document can hold.
  comments.reserve(xml_content.size() / kShortestCommentBytes + 1);
  advise_huge_pages(comments.data(), comments.capacity() * sizeof(Comment));
  CommentCollector collect(*this, comments);
  pugi::xml_document doc;
  if (!scan_plain_danmaku(xml_content, decoded, collect)) {
    // Anything else goes through the parser, which also words the error.
    comments.clear();
    decoded.clear();
    // pugixml knows no DTD: it never loads or expands external entities.
    auto result = load_danmaku_document(doc, xml_content);
    if (!result) throw DanmakuConversionError(parse_error_message(result));
    for (pugi::xml_node d : doc.document_element().children("d"))
      if (auto c = _comment_of(d.text().get(), d.attribute("p").value())) comments.push_back(*c);
  }
  std::vector<Slot> slots;
  slots.reserve(comments.size());
  for (std::size_t i = 0; i < comments.size(); ++i)
    slots.push_back({comments[i].time, static_cast<std::uint32_t>(i), -1});
  // Time order; equal times keep their document order.
  std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
    return a.time < b.time || (a.time == b.time && a.index < b.index);
  });

  for (auto* t : {&scroll_rows_, &bottom_rows_, &top_rows_})
    std::fill(t->begin(), t->end(), std::nullopt);
  // Rows first, so that the script is sized to the events it gets.
  // Both passes visit the comments in time order, all over memory: what is
  // needed a few comments ahead is fetched early.
  constexpr std::size_t kAhead = 16;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i + kAhead < slots.size()) __builtin_prefetch(&comments[slots[i + kAhead].index]);
    Slot& s = slots[i];
    const Comment& c = comments[s.index];
    if (auto row = _find_free_row(*_table_for(c.mode), c)) {
      s.row = *row;
      bytes += kEventBytesBesideText + c.text.size();
    }
  }
  std::string out = _header();
  out.reserve(out.size() + bytes);
  advise_huge_pages(out.data(), out.capacity());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i + kAhead < slots.size()) __builtin_prefetch(&comments[slots[i + kAhead].index]);
    if (i + kAhead / 2 < slots.size())
      __builtin_prefetch(comments[slots[i + kAhead / 2].index].text.data());
    if (slots[i].row >= 0) _append_event(out, comments[slots[i].index], slots[i].row);
  }
  return out;
}

std::string convert_xml_to_ass_improved(std::string_view xml_content,
                                        const std::optional<std::filesystem::path>& output_path,
                                        int video_width, int video_height) {
  ImprovedDanmakuConverter converter(video_width, video_height);
  std::string ass = converter.xml_to_ass(xml_content);
  if (output_path) {
    std::ofstream file(*output_path, std::ios::binary | std::ios::trunc);
    file.write(ass.data(), static_cast<std::streamsize>(ass.size()));
    file.close();
    if (!file) throw std::runtime_error("弹幕文件写入失败");
  }
  return ass;
}

}  // namespace vorlent::playback
