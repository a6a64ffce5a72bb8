/*
 * Holds the upload form's rules as functions over UTF-8 strings and JSON, with no state beyond
 * constant tables. A category travels as text: category_entry_text puts the id before the name,
 * and find_category_by_id and tid_of_entry read it back from there, so these three must agree on
 * the "id-name" shape. Suggestions from the service become lines to choose from or tags, and
 * merge_tags folds the ticked tags into the field. At the end check_upload_form turns the typed
 * fields into the record to upload, or into the first problem found.
 */
#include "upload/form_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

namespace vorlent::upload {

const std::vector<std::string>& video_extensions() {
  static const std::vector<std::string> kExtensions = {".mp4", ".avi", ".mov", ".mkv",
                                                       ".wmv", ".flv", ".m4v", ".webm"};
  return kExtensions;
}

std::string video_file_wildcard() {
  std::string patterns;
  for (const auto& e : video_extensions()) {
    if (!patterns.empty()) patterns += ";";
    patterns += "*" + e;
  }
  // wx shows the part before the bar and matches files against the part after it, so the pattern
  // list is needed twice.
  return "视频文件 (" + patterns + ")|" + patterns;
}

bool has_video_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes an unsigned char because tolower is undefined for negative values, which
  // bytes of non-ASCII names can be. "A.MP4" is accepted, but a file named just ".mp4" is not,
  // since std::filesystem sees no extension in it.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto& all = video_extensions();
  return std::find(all.begin(), all.end(), ext) != all.end();
}

// Divides by 1024 until the value is below 1024: 1536 bytes fail the test for B, become 1.5 and
// print as "1.5 KB". What is left after four divisions is shown in TB, however large.
std::string format_size(std::uint64_t size) {
  static const char* kUnits[] = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(size);
  char buf[64];
  for (const char* unit : kUnits) {
    if (value < 1024) {
      std::snprintf(buf, sizeof buf, "%.1f %s", value, unit);
      return buf;
    }
    value /= 1024;
  }
  std::snprintf(buf, sizeof buf, "%.1f TB", value);
  return buf;
}

namespace {
// In UTF-8 the second and later bytes of a character have 10 as their top two bits, so counting
// the other bytes counts characters. The text is taken to be valid UTF-8.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t code_points(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return !continuation(static_cast<unsigned char>(c)); }));
}

std::string first_code_points(const std::string& utf8, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (!continuation(static_cast<unsigned char>(utf8[i]))) {
      // The cut waits for the first byte of the next character, so no character is split. For
      // "a视b" and n = 2 it falls at byte 4, after the three bytes of 视.
      if (seen == n) return utf8.substr(0, i);
      ++seen;
    }
  }
  return utf8;
}

std::string title_counter_text(const std::string& title) {
  return std::to_string(code_points(title)) + "/" + std::to_string(kTitleLimit);
}

// A title of exactly 80 code points passes and 81 is over. Blanks at the ends count here, as they
// do in the counter text.
bool title_over_limit(const std::string& title) { return code_points(title) > kTitleLimit; }

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string title_from_file(const std::string& path) {
  // Only the last extension goes: "a.b.mp4" gives "a.b".
  return first_code_points(std::filesystem::path(path).stem().string(), kTitleLimit);
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

const std::vector<Category>& category_table() {
  static const std::vector<Category> kTable = {
      {17, "单机游戏"}, {171, "电子竞技"}, {160, "生活"},  {138, "搞笑"},
      {193, "影视"},    {181, "影视杂谈"}, {177, "纪录片"}, {23, "电影"},
      {11, "电视剧"},   {119, "鬼畜"},     {155, "时尚"},  {165, "广告"},
      {5, "娱乐"},      {71, "综艺"},      {137, "明星"},  {131, "Korea相关"}};
  return kTable;
}

std::string category_entry_text(std::int64_t id, const std::string& name) {
  return std::to_string(id) + "-" + name;
}

std::vector<std::string> category_choices() {
  std::vector<std::string> out;
  for (const auto& c : category_table()) out.push_back(category_entry_text(c.id, c.name));
  return out;
}

std::optional<std::size_t> find_category_by_id(const std::vector<std::string>& entries,
                                               std::int64_t id) {
  // The dash belongs to the prefix so that id 17 does not match "171-电子竞技".
  const std::string prefix = std::to_string(id) + "-";
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].rfind(prefix, 0) == 0) return i;
  return std::nullopt;
}

std::optional<std::int64_t> tid_of_entry(const std::string& entry) {
  auto dash = entry.find('-');
  // Without a dash, find gives npos and the whole entry is read as the number, so "17" yields 17.
  std::string number = entry.substr(0, dash);
  // Eighteen digits always fit in 64 bits, so stoll below cannot throw for overflow; longer
  // numbers are refused.
  if (number.empty() || number.size() > 18) return std::nullopt;
  std::size_t start = number[0] == '-' ? 1 : 0;
  if (start == number.size() ||
      !std::all_of(number.begin() + static_cast<long>(start), number.end(),
                   [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::stoll(number);
}

namespace {

// The checks capture nothing, so they convert to plain function pointers and the table can be
// constexpr.
struct FormCheck {
  FormField field;
  const char* message;
  bool (*fails)(const FormFields&);
};

// In the order they run: the first that fails is the one the user hears.
constexpr FormCheck kFormChecks[] = {
    {FormField::VideoFiles, "请至少添加一个视频文件", [](const FormFields& f) { return f.video_files.empty(); }},
    {FormField::Title, "请填写稿件标题", [](const FormFields& f) { return trim(f.title).empty(); }},
    {FormField::Category, "请选择分区",
     [](const FormFields& f) { return !f.category || !tid_of_entry(*f.category); }},
    {FormField::Tag, "请填写至少一个标签", [](const FormFields& f) { return trim(f.tag).empty(); }},
    {FormField::Source, "转载稿件必须填写来源",
     [](const FormFields& f) { return f.copyright_index == 1 && trim(f.source).empty(); }},
    {FormField::Cover, "请选择封面图片", [](const FormFields& f) { return f.cover_path.empty(); }},
};

}  // namespace

// The checks must all pass before the record is filled. Texts are trimmed on the way, while the
// video and cover paths are copied as they are.
std::variant<UploadRecord, FormProblem> check_upload_form(const FormFields& f) {
  for (const auto& check : kFormChecks)
    if (check.fails(f)) return FormProblem{check.field, check.message};
  UploadRecord r;
  r.video_files = f.video_files;
  r.title = trim(f.title);
  // Both dereferences rely on the Category check, which has already refused a missing entry and
  // one without a number.
  r.tid = *tid_of_entry(*f.category);
  r.tag = trim(f.tag);
  r.desc = trim(f.desc);
  // The form's index and the record's code differ: index 1 becomes 2, and any other index becomes
  // 1.
  r.copyright = f.copyright_index == 1 ? 2 : 1;
  r.source = trim(f.source);
  r.cover_path = f.cover_path;
  return r;
}

std::string merge_tags(const std::string& field, const std::vector<std::string>& ticked) {
  std::vector<std::string> tags;
  if (trim(field).empty()) {
    tags = ticked;
  } else {
    std::set<std::string> seen;
    std::size_t pos = 0;
    // The bound includes the end so that the piece after a trailing comma is also visited; it is
    // empty and gets skipped. "b, a,,b" with a and c ticked gives "b,a,c".
    while (pos <= field.size()) {
      auto comma = field.find(',', pos);
      std::string piece = trim(field.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
      // Kept in the order typed: the user reads them back as written.
      if (!piece.empty() && seen.insert(piece).second) tags.push_back(piece);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    for (const auto& t : ticked)
      if (seen.insert(t).second) tags.push_back(t);
  }
  // The cut takes from the end, so typed tags win over ticked ones: with nine typed and three new
  // ones ticked, only the first ticked tag stays.
  if (tags.size() > static_cast<std::size_t>(kTagLimit)) tags.resize(kTagLimit);
  std::string out;
  for (std::size_t i = 0; i < tags.size(); ++i) out += (i ? "," : "") + tags[i];
  return out;
}

std::vector<CategorySuggestion> category_suggestions(const service::Json& reply) {
  std::vector<CategorySuggestion> out;
  if (!reply.is_array()) return out;
  // The limit applies before entries are filtered, so a non-object among the first five leaves a
  // shorter list and a sixth is not fetched in its place.
  std::size_t n = std::min<std::size_t>(reply.size(), 5);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& e = reply[i];
    if (!e.is_object()) continue;
    CategorySuggestion s;
    s.id = service::int_at(e, "id", 0);
    s.name = service::text_at(e, "name");
    std::string desc = service::text_at(e, "desc");
    s.line = category_entry_text(s.id, s.name) + (desc.empty() ? "" : " (" + desc + ")");
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> tag_suggestions(const service::Json& reply) {
  std::vector<std::string> out;
  if (!reply.is_array()) return out;
  std::size_t n = std::min<std::size_t>(reply.size(), 10);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& e = reply[i];
    // An entry that is neither a record nor a text gives an empty tag, which the next line drops.
    std::string tag = e.is_object() ? service::text_at(e, "tag") : e.is_string() ? e.get<std::string>() : "";
    if (!tag.empty()) out.push_back(std::move(tag));
  }
  return out;
}

}  // namespace vorlent::upload
