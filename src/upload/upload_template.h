#pragma once
// The upload template: the reusable fields of the form in
// ~/.bilibili/upload_template.json.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlent::upload {

struct UploadTemplate {
  std::string tid;  // the category entry's text, empty when none
  int copyright = 0;  // the choice's position: 0 "自制", 1 "转载"
  std::string source;
  std::string tag;
  std::string desc;
};

// The same fields as read from a file: a member that is missing or of the
// wrong kind is absent.
struct TemplateFields {
  std::optional<std::string> tid;
  std::optional<int> copyright;
  std::optional<std::string> source, tag, desc;
};

// ~/.bilibili/upload_template.json; throws std::runtime_error without HOME.
std::filesystem::path template_path();

// UTF-8 JSON, indent 2, the keys in their order, non-ASCII as is.
std::string template_text(const UploadTemplate& t);
// Throws std::runtime_error on text that is not one JSON object (or is too
// large or deep).
TemplateFields parse_template(const std::string& text);

// Writes the file whole (a failed save keeps the old one); throws
// std::runtime_error with the reason.
void save_template(const UploadTemplate& t, const std::filesystem::path& path);

struct TemplateLoad {
  enum class Status { Missing, Ok, Failed } status = Status::Missing;
  TemplateFields fields;
  std::string error;
};
TemplateLoad load_template(const std::filesystem::path& path);

// What applying a template does to the form.
struct TemplateApplication {
  std::optional<std::size_t> category;  // unchanged when absent
  int copyright = 0;
  bool source_enabled = false;
  std::string source, tag, desc;
};
TemplateApplication apply_template(const TemplateFields& t, const std::vector<std::string>& entries);

}  // namespace vorlent::upload
