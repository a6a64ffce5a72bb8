/*
 * Keeps the form's reusable fields in a JSON file and turns them back into form values.
 * save_template writes what template_text produces; load_template reads the file and passes it to
 * parse_template, whose fields apply_template then completes with defaults. Saving throws on
 * failure, whereas loading puts read and parse failures into the result's status and error.
 */
#include "upload/upload_template.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "common/file_store.h"
#include "common/json_limits.h"

namespace vorlent::upload {

namespace {
// A template is a few short texts; anything far larger is not ours.
constexpr std::size_t kMaxTemplateBytes = 1 << 20;

// A missing key and a value of another type both give nullopt; an empty string is kept as a value.
std::optional<std::string> text_member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

std::filesystem::path template_path() {
  const char* home = std::getenv("HOME");
  // An empty HOME would otherwise yield a relative path under the working directory.
  if (!home || !*home) throw std::runtime_error("未设置主目录（HOME），无法确定模板位置");
  return std::filesystem::path(home) / ".bilibili" / "upload_template.json";
}

std::string template_text(const UploadTemplate& t) {
  // The ordered type keeps the keys in the order written here.
  nlohmann::ordered_json j;
  j["tid"] = t.tid;
  j["copyright"] = t.copyright;
  j["source"] = t.source;
  j["tag"] = t.tag;
  j["desc"] = t.desc;
  // Text outside ASCII is written as it is, and invalid UTF-8 is replaced, where the default
  // handler would throw.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

TemplateFields parse_template(const std::string& text) {
  // Checked here as well as in load_template, because this function also takes text that did not
  // come through a size check.
  if (text.size() > kMaxTemplateBytes) throw std::runtime_error("模板文件过大");
  nlohmann::json j = parse_json_bounded(text);
  if (j.is_discarded()) throw std::runtime_error("模板不是有效的JSON");
  if (!j.is_object()) throw std::runtime_error("模板内容格式不正确");
  TemplateFields f;
  f.tid = text_member(j, "tid");
  if (auto it = j.find("copyright"); it != j.end() && it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    // A 2, a 1.0 or a "1" leaves the field unset, and apply_template then uses 0.
    if (v == 0 || v == 1) f.copyright = static_cast<int>(v);
  }
  f.source = text_member(j, "source");
  f.tag = text_member(j, "tag");
  f.desc = text_member(j, "desc");
  return f;
}

void save_template(const UploadTemplate& t, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // A folder that exists already is not an error.
  if (ec) throw std::runtime_error("无法创建文件夹 " + path.parent_path().string() + ": " + ec.message());
  if (!write_file_atomically(path, template_text(t)))
    throw std::runtime_error("无法写入 " + path.string());
}

TemplateLoad load_template(const std::filesystem::path& path) {
  TemplateLoad out;
  std::error_code ec;
  // An error while looking also counts as no file and returns the default result.
  if (!std::filesystem::exists(path, ec)) return out;
  auto size = std::filesystem::file_size(path, ec);
  // Refuses an oversized file before it is read into memory; a failed size query is left to the
  // read below.
  if (!ec && size > kMaxTemplateBytes) {
    out.status = TemplateLoad::Status::Failed;
    out.error = "模板文件过大";
    return out;
  }
  FileRead read = read_whole_file(path);
  // The file can vanish after the check above, which is treated like never having been there.
  if (read.status == ReadStatus::Missing) return out;
  if (read.status != ReadStatus::Ok) {
    out.status = TemplateLoad::Status::Failed;
    out.error = "无法读取 " + path.string();
    return out;
  }
  try {
    out.fields = parse_template(read.content);
    // Set only after parsing, so a throw cannot leave the status at Ok.
    out.status = TemplateLoad::Status::Ok;
  } catch (const std::exception& e) {
    out.status = TemplateLoad::Status::Failed;
    out.error = e.what();
  }
  return out;
}

// The category is the index of the first entry equal to the stored text: "B" in {"A", "B"} gives
// 1. An empty or unknown text leaves it at its default.
TemplateApplication apply_template(const TemplateFields& t, const std::vector<std::string>& entries) {
  TemplateApplication a;
  if (t.tid && !t.tid->empty())
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i] == *t.tid) {
        a.category = i;
        break;
      }
  a.copyright = t.copyright.value_or(0);
  a.source_enabled = a.copyright == 1;
  a.source = t.source.value_or("");
  a.tag = t.tag.value_or("");
  a.desc = t.desc.value_or("");
  return a;
}

}  // namespace vorlent::upload
