/*
 * Works out how the program's texts should be spoken so that they sound like the user's Orca
 * screen reader. Orca's command line and environment lead to its settings folder, and the settings
 * text is reduced to one voice. That voice, with the locale for a language it leaves out, becomes
 * a module, language, rate, pitch and volume, then the SSIP commands that set them. The settings,
 * catalog and environment are handed in by the caller, and missing or malformed parts mostly fall
 * back to defaults.
 */
#include "platform/reader_voice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/json_limits.h"

namespace vorlent::platform {

namespace {

using nlohmann::json;

// Returns false in every case; callers that do not want the reason may pass null.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for the negative values that bytes above 0x7f have
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A missing key and a value that is no number look the same to the caller, which then uses Orca's
// default rather than 0.
std::optional<double> number_at(const json& voice, const char* key) {
  const auto it = voice.find(key);
  if (it == voice.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::string string_at(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A name that goes on a command line of the protocol: no line end or other
// control character can end the command early, and none is longer than any
// real module's or voice's name.
bool fits_command(std::string_view name, bool spaces_allowed) {
  if (name.empty() || name.size() > 200) return false;
  // Bytes from 0x80 up pass, so names in UTF-8 are accepted.
  return std::none_of(name.begin(), name.end(), [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || (!spaces_allowed && u == ' ');
  });
}

// Orca's own scales to SSIP's, as its speech-dispatcher factory maps them
// (Python's int() cuts toward zero).
int orca_rate(double r) { return static_cast<int>(std::trunc(2 * std::clamp(r, 0.0, 99.0) - 98)); }
int orca_pitch(double p) { return static_cast<int>(std::trunc(20 * std::clamp(p, 0.0, 9.0) - 90)); }
// Gain 0 gives -35 and 9 gives 100; larger gains are held at 9.
int orca_volume(double g) { return static_cast<int>(std::trunc(15 * std::clamp(g, 0.0, 9.0) - 35)); }

std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// "ll_TT.codeset@modifier" as "ll" and "TT".
LocaleLanguage split_locale(std::string_view name) {
  // The modifier goes first, then the codeset: "zh_TW.UTF-8" leaves "zh_TW", and "C.UTF-8" leaves
  // "C", which names no language.
  if (const auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty() || name == "C" || name == "POSIX") return {};
  LocaleLanguage out;
  const auto bar = name.find('_');
  out.language = lower(name.substr(0, bar));
  // A name with two underscores keeps its language but gets no dialect: "zh_Hant_TW" gives "zh"
  // alone.
  if (bar != std::string_view::npos && name.find('_', bar + 1) == std::string_view::npos)
    out.dialect = upper(name.substr(bar + 1));
  // Python's locale table gives a bare "zh" its mainland territory.
  if (out.language == "zh" && bar == std::string_view::npos) out.dialect = "CN";
  return out;
}

// Reads in the machine's own byte order, through memcpy because the position may be unaligned. The
// caller must have checked that four bytes lie there.
std::uint32_t read32(std::string_view bytes, std::size_t at, bool swap) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return swap ? __builtin_bswap32(v) : v;
}

}  // namespace

// Returns nothing only when the text is too large, is not acceptable JSON or lacks its general
// settings. Settings that merely name no voice still give a result, with those fields unset.
std::optional<OrcaVoice> parse_orca_settings(std::string_view text, const std::string& profile,
                                             std::string* error) {
  if (text.size() > kMaxReaderSettingsBytes) {
    fail(error, "larger than " + std::to_string(kMaxReaderSettingsBytes) + " bytes");
    return std::nullopt;
  }
  json root = parse_json_bounded(text, kMaxReaderSettingsDepth);
  if (root.is_discarded()) {
    fail(error, "not JSON, or nested deeper than " + std::to_string(kMaxReaderSettingsDepth));
    return std::nullopt;
  }
  if (!root.is_object() || !root.contains("general") || !root["general"].is_object()) {
    fail(error, "no \"general\" settings");
    return std::nullopt;
  }
  json& general = root["general"];
  // The profile Orca starts with, unless it was given one; its settings
  // replace the general ones key by key, as Orca merges them.
  std::string name = profile;
  // The starting profile is stored as an array whose second element is the key looked up below.
  if (name.empty()) {
    const auto starting = general.find("startingProfile");
    if (starting != general.end() && starting->is_array() && starting->size() >= 2 && (*starting)[1].is_string())
      name = (*starting)[1].get<std::string>();
    else
      name = "default";
  }
  if (const auto profiles = root.find("profiles"); profiles != root.end() && profiles->is_object()) {
    // A profile that is not there: Orca loads its default one.
    auto chosen = profiles->find(name);
    if (chosen == profiles->end()) chosen = profiles->find("default");
    if (chosen != profiles->end() && chosen->is_object()) {
      // Whole keys are replaced, not merged inside: a profile whose "voices" holds just a pitch
      // hides the general rate, which then counts as unset.
      for (auto& [key, value] : chosen->items())
        if (key != "startingProfile" && key != "activeProfile") general[key] = std::move(value);
    }
  }

  OrcaVoice out;
  if (const auto info = general.find("speechServerInfo");
      info != general.end() && info->is_array() && info->size() >= 2 && (*info)[1].is_string())
    out.server = (*info)[1].get<std::string>();
  const auto voices = general.find("voices");
  // The server found above is still returned, so the module can be used without any voice
  // settings.
  if (voices == general.end() || !voices->is_object()) return out;
  const auto voice = voices->find("default");
  if (voice == voices->end() || !voice->is_object()) return out;
  out.rate = number_at(*voice, "rate");
  out.pitch = number_at(*voice, "average-pitch");
  out.gain = number_at(*voice, "gain");
  if (const auto family = voice->find("family"); family != voice->end() && family->is_object()) {
    out.family_name = string_at(*family, "name");
    out.family_lang = string_at(*family, "lang");
    out.family_dialect = string_at(*family, "dialect");
  }
  return out;
}

// Finds the settings folder and profile given to Orca; a repeated option overrides the earlier
// one, and other arguments are passed over.
OrcaCommandLine parse_orca_command_line(const std::vector<std::string>& argv) {
  OrcaCommandLine out;
  std::size_t i = 1;
  // Orca is a Python program: the interpreter's own options come before it.
  if (!argv.empty()) {
    const auto slash = argv[0].rfind('/');
    const std::string base = argv[0].substr(slash == std::string::npos ? 0 : slash + 1);
    // For "python3 -s /usr/bin/orca -u /d" this skips "-s" and the script, so that reading starts
    // at "-u".
    if (base.rfind("python", 0) == 0) {
      while (i < argv.size() && !argv[i].empty() && argv[i][0] == '-') ++i;
      ++i;  // the script
    }
  }
  // As Python's argument parser reads them: "-u DIR", "-uDIR", "--user-prefs
  // DIR", "--user-prefs=DIR", and a long option by any part of its start.
  const auto take = [&](std::string_view arg, char letter, std::string_view long_name, std::string* value) {
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] == letter) {
      if (arg.size() > 2) {
        *value = std::string(arg.substr(2));
      } else if (i + 1 < argv.size()) {
        *value = argv[++i];
      }
      return true;
    }
    // For "--user=/d" the part before the equals sign, "user", begins "user-prefs", so the value
    // is "/d". A bare "--" is no option.
    if (arg.rfind("--", 0) != 0 || arg.size() < 3) return false;
    const auto eq = arg.find('=');
    const std::string_view given = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
    if (given.empty() || long_name.rfind(given, 0) != 0) return false;
    if (eq != std::string_view::npos)
      *value = std::string(arg.substr(eq + 1));
    else if (i + 1 < argv.size())
      *value = argv[++i];
    return true;
  };
  // The lambda moves this same index when it takes a value from the next argument, so a value is
  // not read again as an option.
  for (; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (take(arg, 'u', "user-prefs", &out.prefs_dir)) continue;
    take(arg, 'p', "profile", &out.profile);
  }
  return out;
}

// The command line wins and is used as given; the two environment variables name parent folders,
// to which Orca's own is added. An empty result means that the folder cannot be known, for
// instance a relative path without a working directory.
std::string orca_prefs_dir(const OrcaCommandLine& command_line, const EnvironmentLookup& env,
                           const std::string& working_dir) {
  const auto absolute = [&](const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return working_dir.empty() ? std::string() : working_dir + "/" + path;
  };
  if (!command_line.prefs_dir.empty()) return absolute(command_line.prefs_dir);
  if (const std::string data = env("XDG_DATA_HOME"); !data.empty()) return absolute(data + "/orca");
  if (const std::string home = env("HOME"); !home.empty()) return absolute(home + "/.local/share/orca");
  return {};
}

// Drops the screen number, so that names of one display compare equal: "unix:0.0" and ":0.1" both
// give ":0". The dot is sought after the last colon, which leaves dots in a host name alone.
// Without a colon the text comes back unchanged.
std::string display_name(std::string_view display) {
  if (display.rfind("unix:", 0) == 0) display.remove_prefix(4);
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::string(display);
  const auto dot = display.find('.', colon);
  return std::string(display.substr(0, dot));
}

// The first variable that is not empty decides, even when it is "C" and gives no language; later
// ones are not tried.
LocaleLanguage locale_language(const EnvironmentLookup& env) {
  // Python's locale.getdefaultlocale(), which Orca asks.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
    std::string value = env(name);
    if (value.empty()) continue;
    if (std::strcmp(name, "LANGUAGE") == 0) value = value.substr(0, value.find(':'));
    return split_locale(value);
  }
  return {};
}

// Lists catalog names from the most specific on: "zh_TW.UTF-8:en" gives "zh_TW", "zh", "en".
// LANGUAGE comes first here but last in locale_language.
std::vector<std::string> message_locales(const EnvironmentLookup& env) {
  // Python's gettext: the first of these set, a list split at colons, up to "C".
  std::string value;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = env(name);
    if (!value.empty()) break;
  }
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= value.size() && !value.empty()) {
    // The last entry has no colon and ends at the end of the value; the next start then lies
    // beyond it and ends the loop.
    const auto end = std::min(value.find(':', at), value.size());
    const std::string entry = value.substr(at, end - at);
    at = end + 1;
    if (entry == "C" || entry == "POSIX") break;
    const LocaleLanguage l = split_locale(entry);
    // Skips empty entries, and also "C.UTF-8", which the exact comparison above lets through.
    if (l.language.empty()) continue;
    if (!l.dialect.empty()) out.push_back(l.language + "_" + l.dialect);
    out.push_back(l.language);
  }
  return out;
}

// Looks up one message in a compiled gettext catalog. A damaged file, an unknown message and an
// empty translation all give nothing.
std::optional<std::string> catalog_translation(std::string_view mo, std::string_view id) {
  if (mo.size() < 28 || mo.size() > kMaxCatalogBytes) return std::nullopt;
  // The mark read backwards means a file written in the other byte order; every later number is
  // then swapped.
  const std::uint32_t magic = read32(mo, 0, false);
  bool swap = false;
  if (magic == 0xde120495u)
    swap = true;
  else if (magic != 0x950412deu)
    return std::nullopt;
  const std::uint32_t count = read32(mo, 8, swap);
  // Held in 64 bits so that the sums in the checks below cannot wrap around.
  const std::uint64_t originals = read32(mo, 12, swap), translations = read32(mo, 16, swap);
  // Each message needs 8 bytes in both tables, so a file of 1600 bytes can hold at most 100. After
  // this check every table entry can be read.
  if (count > mo.size() / 16 || originals + 8ull * count > mo.size() || translations + 8ull * count > mo.size())
    return std::nullopt;
  // An entry is a length followed by an offset; the text it points to is checked here, as the
  // table check does not cover it.
  const auto entry = [&](std::uint64_t table, std::uint32_t n) -> std::optional<std::string_view> {
    const std::uint64_t length = read32(mo, table + 8ull * n, swap), offset = read32(mo, table + 8ull * n + 4, swap);
    if (offset + length > mo.size()) return std::nullopt;
    return mo.substr(offset, length);
  };
  // A plain scan, which does not depend on the order of the table.
  for (std::uint32_t n = 0; n < count; ++n) {
    const auto original = entry(originals, n);
    if (!original || *original != id) continue;
    const auto translated = entry(translations, n);
    if (!translated || translated->empty()) return std::nullopt;
    // Plural forms follow one another, parted by zero bytes; the first is taken.
    return std::string(translated->substr(0, translated->find('\0')));
  }
  return std::nullopt;
}

bool is_chinese_language(std::string_view language) {
  // ISO 639 codes of Chinese and of its languages a voice may speak.
  static const char* const kChinese[] = {"zh",  "zho", "chi", "cmn", "yue", "wuu", "hak", "nan",
                                         "gan", "hsn", "cdo", "cjy", "cpx", "czh", "czo", "mnp"};
  // Compares the part before the first hyphen or underscore, in lower case: "zh-TW" and "ZH_cn"
  // both count, an empty name does not.
  const std::string base = lower(language.substr(0, language.find_first_of("-_")));
  return std::any_of(std::begin(kChinese), std::end(kChinese), [&](const char* c) { return base == c; });
}

// Without Orca settings the result is a SpeechVoice as constructed. Otherwise the scales and
// module are set first, so that they also hold when the voice's language is turned down.
SpeechVoice voice_for_texts(const std::optional<OrcaVoice>& orca, const LocaleLanguage& orca_locale,
                            const std::string& default_voice) {
  SpeechVoice out;
  if (!orca) return out;
  // Orca sets what its voice leaves out to these (its _apply_acss).
  out.rate = orca_rate(orca->rate.value_or(50));
  // With nothing set, the rate is 2, the pitch 10 and the volume 100, as gain 10 is held at 9.
  out.pitch = orca_pitch(orca->pitch.value_or(5));
  out.volume = orca_volume(orca->gain.value_or(10));
  const std::string server = orca->server.empty() ? "default" : orca->server;
  if (server != "default" && fits_command(server, /*spaces_allowed=*/false)) out.module = server;

  std::string language = orca->family_lang, dialect = orca->family_dialect;
  // Language and dialect are taken from the locale together, so a dialect of the voice is not
  // joined to another source's language.
  if (language.empty()) {
    language = orca_locale.language;
    dialect = orca_locale.dialect;
  }
  // A voice of another language cannot say the program's texts: they go in
  // Chinese, in that voice's rate, pitch and volume, through its module.
  if (!is_chinese_language(language) || !fits_command(language, false)) return out;
  out.language = language;
  if (!dialect.empty() && fits_command(dialect, false)) out.dialect = dialect;
  const std::string& name = orca->family_name;
  // Orca's entry for a server's default voice, in its plain or translated wording, names no real
  // voice, so it is not sent as one.
  const bool module_default = name == replace_first(kDefaultVoiceFormat, "%s", server) ||
                              (!default_voice.empty() && name == replace_first(default_voice, "%s", server));
  if (!module_default && fits_command(name, /*spaces_allowed=*/true)) out.synthesis_voice = name;
  return out;
}

// Gives the commands in sending order, without line ends. A rate of 0 is sent, an unset one is
// not. Module "espeak-ng", language "zh", dialect "TW" and rate 2 give four commands, two of them
// for the language.
std::vector<std::string> voice_commands(const SpeechVoice& voice) {
  std::vector<std::string> out;
  if (!voice.module.empty()) out.push_back("SET self OUTPUT_MODULE " + voice.module);
  out.push_back("SET self LANGUAGE " + voice.language);
  // As Orca does: the dialect where the daemon takes it, the language alone where not.
  if (!voice.dialect.empty()) out.push_back("SET self LANGUAGE " + voice.language + "-" + voice.dialect);
  if (!voice.synthesis_voice.empty()) out.push_back("SET self SYNTHESIS_VOICE " + voice.synthesis_voice);
  if (voice.rate) out.push_back("SET self RATE " + std::to_string(*voice.rate));
  if (voice.pitch) out.push_back("SET self PITCH " + std::to_string(*voice.pitch));
  if (voice.volume) out.push_back("SET self VOLUME " + std::to_string(*voice.volume));
  return out;
}

// An unset value produces no command, so the old one would stay on the connection. Going from rate
// 2 to 10 needs no new connection, going from 2 to unset does. The language is sent each time and
// needs no check.
bool needs_fresh_connection(const SpeechVoice& before, const SpeechVoice& after) {
  return (!before.module.empty() && after.module.empty()) ||
         (!before.synthesis_voice.empty() && after.synthesis_voice.empty()) || (before.rate && !after.rate) ||
         (before.pitch && !after.pitch) || (before.volume && !after.volume);
}

// One line for people to read, such as "language zh-TW, module espeak-ng, rate 2"; unset parts are
// left out.
std::string describe(const SpeechVoice& voice) {
  std::string out = "language " + voice.language + (voice.dialect.empty() ? "" : "-" + voice.dialect);
  if (!voice.module.empty()) out += ", module " + voice.module;
  if (!voice.synthesis_voice.empty()) out += ", voice " + voice.synthesis_voice;
  if (voice.rate) out += ", rate " + std::to_string(*voice.rate);
  if (voice.pitch) out += ", pitch " + std::to_string(*voice.pitch);
  if (voice.volume) out += ", volume " + std::to_string(*voice.volume);
  return out;
}

}  // namespace vorlent::platform
