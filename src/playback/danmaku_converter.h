#pragma once
// Danmaku XML to an ASS subtitle script: scrolling, top and bottom comments
// get rows of their own so that they never overlap.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::playback {

// The document does not parse; the message is "XML解析失败: " + the parser's.
class DanmakuConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ImprovedDanmakuConverter {
 public:
  explicit ImprovedDanmakuConverter(int video_width = 1920, int video_height = 1080,
                                    int font_size = 25);

  // The whole script; DanmakuConversionError when the document is not XML.
  // The document is only read; nothing of it is kept.
  std::string xml_to_ass(std::string_view xml_content);

  // H:MM:SS.cc, truncated to centiseconds.
  static std::string _format_time(double seconds);

 private:
  // A comment that may get a row, read from the document.
  struct Comment {
    std::string_view text;  // into the document or its decoded texts, which outlive it
    double time;
    std::int64_t height;  // rows needed
    std::int64_t width;   // of the text, whole pixels; scrolling comments only
    std::uint32_t color;  // the low 24 bits are all that is written
    std::uint8_t mode;    // 1 to 5
  };
  // What is sorted: small keys, the document order breaking ties in time.
  struct Slot {
    double time;
    std::uint32_t index;
    std::int32_t row;  // -1 until the comment is placed
  };
  // Each row holds the start time of the comment last placed in it.
  using RowTable = std::vector<std::optional<double>>;

  class CommentCollector;

  // The comment of an entry, unless it never shows.
  std::optional<Comment> _comment_of(std::string_view text, std::string_view p);
  std::string _header() const;
  RowTable* _table_for(std::int64_t mode);
  std::optional<int> _find_free_row(RowTable& table, const Comment& c) const;
  double _text_width(std::string_view text) const;
  double _lifetime_for(std::int64_t mode) const;
  bool _is_row_free(const RowTable& table, std::int64_t row, double time,
                    double lifetime) const;
  void _mark_rows(RowTable& table, std::int64_t start, std::int64_t height, double time) const;
  void _append_event(std::string& out, const Comment& c, int row) const;

  int width_;
  int height_;
  int font_size_;
  int row_pitch_;
  int bottom_reserve_ = 60;
  int rows_;
  double scroll_lifetime_ = 1.0;
  double still_lifetime_ = 1.0;
  RowTable scroll_rows_;
  RowTable bottom_rows_;
  RowTable top_rows_;
};

// A fresh converter (font size 25) over the document; with an output path the
// script is also written there as UTF-8 (std::runtime_error when it cannot be).
std::string convert_xml_to_ass_improved(
    std::string_view xml_content,
    const std::optional<std::filesystem::path>& output_path = std::nullopt,
    int video_width = 1920, int video_height = 1080);

}  // namespace vorlent::playback
