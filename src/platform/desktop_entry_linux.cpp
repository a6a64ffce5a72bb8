#include "platform/desktop_entry.h"

#include <cstdint>
#include <system_error>

#include "common/file_store.h"
#include "common/utf8.h"

namespace vorlent::platform {

namespace fs = std::filesystem;

namespace {

// The template and the icon are small; anything larger is not ours.
constexpr std::uintmax_t kMaxSourceBytes = 1024 * 1024;

// No value when the file is missing, unreadable or too large for what it is.
std::optional<std::string> read_small_file(const fs::path& path, std::uintmax_t limit) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  FileRead r = read_whole_file(path);
  if (r.status != ReadStatus::Ok || r.content.size() > limit) return std::nullopt;
  return r.content;
}

// Writes `content` to `path` unless it holds exactly that already.
bool write_if_changed(const fs::path& path, const std::string& content, bool* written,
                      std::string* error) {
  *written = false;
  // What an earlier run killed mid-write left beside it.
  remove_stale_temp_files(path.parent_path(), path.filename().string());
  if (auto old = read_small_file(path, content.size()); old && *old == content) return true;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  if (!write_file_atomically(path, content, 0644)) {
    *error = "cannot write " + path.string();
    return false;
  }
  *written = true;
  return true;
}

void replace_all(std::string& text, std::string_view key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

std::optional<std::string> desktop_string_value(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        out += c;
    }
  }
  return out;
}

std::optional<std::string> desktop_exec_value(const fs::path& program) {
  const std::string& text = program.native();
  // A line break or tab inside an argument is legal but read differently by
  // launchers. A literal % must be doubled, and GLib's launcher then looks
  // for the program under the doubled name and hides the entry. Such
  // folders get no entry.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '%') return std::nullopt;
  // Quoted, so blanks and the shell's reserved characters stand as they are;
  // inside the quotes " ` $ \ take a backslash.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The string escapes come on top: each backslash doubled once more.
  return desktop_string_value(quoted);
}

std::optional<std::string> fill_desktop_entry(std::string_view templ, const fs::path& program,
                                              std::string* error) {
  if (!program.is_absolute()) {
    *error = "the program path is not absolute";
    return std::nullopt;
  }
  if (templ.find("@EXEC@") == std::string_view::npos) {
    *error = "the desktop entry template has no @EXEC@";
    return std::nullopt;
  }
  auto exec = desktop_exec_value(program);
  auto try_exec = desktop_string_value(program.native());
  auto folder = desktop_string_value(program.parent_path().native());
  if (!exec || !try_exec || !folder) {
    *error = "the program's path cannot stand in a desktop entry (it is not UTF-8, or holds a "
             "control character or %)";
    return std::nullopt;
  }
  std::string entry(templ);
  replace_all(entry, "@EXEC@", *exec);
  replace_all(entry, "@TRYEXEC@", *try_exec);
  replace_all(entry, "@PATH@", *folder);
  return entry;
}

UserInstallResult install_for_user(const fs::path& program_dir, const std::string& exe_name,
                                   const fs::path& data_dir) {
  UserInstallResult r;
  r.entry = data_dir / "applications" / kDesktopEntryFileName;
  r.icon = data_dir / "icons" / "hicolor" / "scalable" / "apps" / kDesktopIconFileName;
  if (!data_dir.is_absolute()) {
    r.error = "the user's data folder is not an absolute path";
    return r;
  }
  auto templ = read_small_file(program_dir / kDesktopEntryTemplateName, kMaxSourceBytes);
  if (!templ) {
    r.error = "no desktop entry template in " + program_dir.string();
    return r;
  }
  auto icon = read_small_file(program_dir / kDesktopIconFileName, kMaxSourceBytes);
  if (!icon) {
    r.error = "no icon in " + program_dir.string();
    return r;
  }
  auto entry = fill_desktop_entry(*templ, program_dir / exe_name, &r.error);
  if (!entry) return r;
  // The icon first: an entry never names an icon that is not there yet.
  if (!write_if_changed(r.icon, *icon, &r.icon_written, &r.error)) return r;
  if (!write_if_changed(r.entry, *entry, &r.entry_written, &r.error)) return r;
  r.ok = true;
  return r;
}

}  // namespace vorlent::platform
