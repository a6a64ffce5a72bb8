#pragma once
// The program as the user's desktop knows it: a desktop entry in the user's
// applications folder and an icon in the user's icon theme, made from the
// template and the icon that a delivered program folder carries, so that the
// launcher starts the program from wherever its folder lies.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlent::platform {

inline constexpr const char* kDesktopEntryTemplateName = "vorlent.desktop.in";
inline constexpr const char* kDesktopEntryFileName = "vorlent.desktop";
inline constexpr const char* kDesktopIconFileName = "vorlent.svg";

// A value of type string: backslash, tab, newline and carriage return
// escaped. No value for text that is not UTF-8 or holds another control
// character.
std::optional<std::string> desktop_string_value(std::string_view text);

// `program` as the one argument of an Exec key, quoted and escaped as the
// key's rules say (a literal backslash there is four in the file). No value
// when the path cannot stand in an entry: not UTF-8, a control character,
// or a % (which launchers do not all read back alike).
std::optional<std::string> desktop_exec_value(const std::filesystem::path& program);

// The template with @EXEC@, @TRYEXEC@ and @PATH@ filled for `program` (an
// absolute path) and its folder; no value, with *error set, when the
// template lacks @EXEC@ or the path cannot stand in an entry.
std::optional<std::string> fill_desktop_entry(std::string_view templ,
                                              const std::filesystem::path& program,
                                              std::string* error);

struct UserInstallResult {
  bool ok = false;
  bool entry_written = false;  // false when the entry was up to date
  bool icon_written = false;
  std::filesystem::path entry;
  std::filesystem::path icon;
  std::string error;
};

// Writes `data_dir`/applications/vorlent.desktop and
// `data_dir`/icons/hicolor/scalable/apps/vorlent.svg for the program
// `exe_name` in `program_dir`, each only where it differs from what is there
// (each start may call it). Disk work: never on the GUI thread.
UserInstallResult install_for_user(const std::filesystem::path& program_dir,
                                   const std::string& exe_name,
                                   const std::filesystem::path& data_dir);

}  // namespace vorlent::platform
