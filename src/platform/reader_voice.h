#pragma once
// The voice the program's texts are spoken in: the language they are
// written in, and the rate, pitch, volume, synthesizer and voice the user
// gave the screen reader. Orca keeps those in its settings file (JSON) and
// hands them to speech-dispatcher mapped to SSIP's scales; the program maps
// them the same way. A connection that sets no language gets the daemon's
// default, "en-US" on a stock configuration, whose voice cannot say Chinese.
//
// Plain functions over plain data: finding Orca and reading its files is in
// reader_voice_linux.cpp.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlent::platform {

// The language of every text of the program.
inline constexpr const char* kTextLanguage = "zh";

// Orca's settings file is read only up to this size; a larger one is refused.
inline constexpr std::size_t kMaxReaderSettingsBytes = 1 << 20;
// Nesting deeper than this is refused before the file is parsed (Orca's own
// files nest five deep).
inline constexpr std::size_t kMaxReaderSettingsDepth = 32;
// A message catalogue is read only up to this size.
inline constexpr std::size_t kMaxCatalogBytes = 4 << 20;

// Orca's default voice in the profile it runs with, on Orca's scales (rate
// 0-99, pitch and gain 0-9); what the file leaves out stays empty.
struct OrcaVoice {
  std::optional<double> rate, pitch, gain;
  std::string family_name, family_lang, family_dialect;
  // The speech-dispatcher module Orca speaks through ("speechServerInfo");
  // empty or "default" for the daemon's own.
  std::string server;

  bool operator==(const OrcaVoice&) const = default;
};

// Reads Orca's user-settings.conf: "general", overridden by the profile
// `profile` names, else the file's starting profile. No value, and `error`
// set, when the file is too big, too deep, not JSON or not of Orca's form.
std::optional<OrcaVoice> parse_orca_settings(std::string_view text, const std::string& profile,
                                             std::string* error);

// What Orca was started with, of its command line.
struct OrcaCommandLine {
  std::string prefs_dir;  // -u, --user-prefs
  std::string profile;    // -p, --profile
};
OrcaCommandLine parse_orca_command_line(const std::vector<std::string>& argv);

using EnvironmentLookup = std::function<std::string(const std::string& name)>;

// Orca's settings folder: the one named on its command line, else its
// $XDG_DATA_HOME/orca, else ~/.local/share/orca, of Orca's own environment;
// relative paths from Orca's working folder. Empty when none can be told.
std::string orca_prefs_dir(const OrcaCommandLine& command_line, const EnvironmentLookup& env,
                           const std::string& working_dir);

// The X display a DISPLAY value names, without its screen (":0.0" is ":0").
std::string display_name(std::string_view display);

// The language and dialect of a locale name as Orca takes them from its
// environment ("zh_CN.UTF-8" is "zh" and "CN"); empty for "C".
struct LocaleLanguage {
  std::string language, dialect;
};
LocaleLanguage locale_language(const EnvironmentLookup& env);
// The names, most specific first, under which gettext looks for the
// message catalogue of the language Orca's messages are in.
std::vector<std::string> message_locales(const EnvironmentLookup& env);

// The translation of `id` in a GNU message catalogue (.mo); no value when
// it has none or the catalogue is not of that form.
std::optional<std::string> catalog_translation(std::string_view catalogue, std::string_view id);

// The name Orca gives the module's own voice, which it never sets as a
// synthesis voice: "%s default voice" in Orca's language.
inline constexpr const char* kDefaultVoiceFormat = "%s default voice";

bool is_chinese_language(std::string_view language);

// What the program sets on its connection.
struct SpeechVoice {
  std::string language = kTextLanguage;
  std::string dialect;  // set as "language-dialect" after the language
  std::string module;   // empty: the daemon's default
  std::string synthesis_voice;
  std::optional<int> rate, pitch, volume;  // SSIP's scales, -100..100

  bool operator==(const SpeechVoice&) const = default;
};

// The voice for the program's texts: with no Orca, the daemon's defaults in
// the texts' language; with Orca, Orca's voice as it sets it, but a voice of
// another language keeps only its rate, pitch, volume and module. The
// locale is Orca's, for a voice that names no language; `default_voice`
// is kDefaultVoiceFormat in Orca's language (empty: English only).
SpeechVoice voice_for_texts(const std::optional<OrcaVoice>& orca, const LocaleLanguage& orca_locale,
                            const std::string& default_voice);

// The SET lines that give a connection `voice`, in an order in which none
// undoes another (a module set drops the synthesis voice).
std::vector<std::string> voice_commands(const SpeechVoice& voice);

// A setting that goes away cannot be unset: the daemon's default comes back
// only on a new connection.
bool needs_fresh_connection(const SpeechVoice& before, const SpeechVoice& after);

// Short, for the log.
std::string describe(const SpeechVoice& voice);

}  // namespace vorlent::platform
