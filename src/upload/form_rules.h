#pragma once
// The upload form's decisions and texts, without a window: the accepted
// files, sizes, the category table, the checks before an upload, the tag
// merge and the reading of the service's suggestions.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "service/json.h"

namespace vorlent::upload {

inline constexpr int kTitleLimit = 80;
inline constexpr int kTagLimit = 10;

// The eight extensions, lower case with their dot.
const std::vector<std::string>& video_extensions();
// The file dialog's filter over the same eight patterns.
std::string video_file_wildcard();
inline constexpr const char* kCoverWildcard = "图片文件 (*.jpg;*.jpeg;*.png;*.bmp)|*.jpg;*.jpeg;*.png;*.bmp";
inline constexpr const char* kNoVideoInDrop =
    "未找到支持的视频文件\n支持格式: MP4, AVI, MOV, MKV, WMV, FLV, M4V, WEBM";

// Whether the path's extension, lower-cased, is one of the eight.
bool has_video_extension(const std::string& path);

// "512.0 B", "1.5 KB", ... up to TB.
std::string format_size(std::uint64_t size);

std::size_t code_points(const std::string& utf8);
// The first `n` code points.
std::string first_code_points(const std::string& utf8, std::size_t n);
// "12/80".
std::string title_counter_text(const std::string& title);
bool title_over_limit(const std::string& title);
// The base name without its extension, cut to the title limit.
std::string title_from_file(const std::string& path);
std::string base_name(const std::string& path);

// Trims ASCII and Unicode-agnostic whitespace (blanks, tabs, line breaks).
std::string trim(const std::string& s);

struct Category {
  std::int64_t id;
  std::string name;
};
// The sixteen fixed entries, in the choice's order.
const std::vector<Category>& category_table();
// "17-单机游戏".
std::string category_entry_text(std::int64_t id, const std::string& name);
// The choice's texts for the fixed table.
std::vector<std::string> category_choices();
// The first entry that begins with the id followed by "-".
std::optional<std::size_t> find_category_by_id(const std::vector<std::string>& entries,
                                               std::int64_t id);
// The number before the first "-" of an entry; nullopt when there is none.
std::optional<std::int64_t> tid_of_entry(const std::string& entry);

// The form's result, worked through by the upload.
struct UploadRecord {
  std::vector<std::string> video_files;
  std::string title;
  std::int64_t tid = 0;
  std::string tag;
  std::string desc;
  int copyright = 1;  // 1 own work, 2 repost
  std::string source;
  std::string cover_path;
};

// What the form holds when the upload starts, as typed.
struct FormFields {
  std::vector<std::string> video_files;
  std::string title;
  std::optional<std::string> category;  // the selected entry's text
  std::string tag;
  std::string desc;
  int copyright_index = 0;  // 0 "自制", 1 "转载"
  std::string source;
  std::string cover_path;
};

// The field a failed check is about: where the user mends it.
enum class FormField { VideoFiles, Title, Category, Tag, Source, Cover };

struct FormProblem {
  FormField field;
  std::string message;
};

// The record, or the first of the six checks that fails.
std::variant<UploadRecord, FormProblem> check_upload_form(const FormFields& fields);

// Ticked suggestions merged into the tag field's text: the existing tags
// first, each once, then the new ones, cut to ten, joined by ",".
std::string merge_tags(const std::string& field, const std::vector<std::string>& ticked);

struct CategorySuggestion {
  std::int64_t id = 0;
  std::string name;
  std::string line;  // as the choice dialog lists it
};
// The first five records of the reply.
std::vector<CategorySuggestion> category_suggestions(const service::Json& reply);
// The first ten entries' tags (records' `tag`, or plain texts), empty ones skipped.
std::vector<std::string> tag_suggestions(const service::Json& reply);

}  // namespace vorlent::upload
