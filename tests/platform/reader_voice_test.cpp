// The voice of the program's texts: Orca's settings file read as Orca reads
// it, its voice mapped to the protocol's scales as Orca maps it, and the
// texts' own language kept whatever the voice.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/reader_voice.h"

using namespace vorlent::platform;

namespace {

// The map is moved into the returned function, which can so outlive the caller's copy. A variable
// that is not set reads as an empty string, the same as one set to nothing.
EnvironmentLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
}

// A settings file as Orca writes it: general settings, and a profile whose
// settings replace them.
std::string settings_file(const std::string& general_extra, const std::string& profiles) {
  // The two arguments are pasted in as raw JSON. general_extra follows an existing member, so it
  // has to start with a comma; profiles fills an object of its own and must not.
  return R"j({"general": {"enableSpeech": true, "speechServerFactory": "speechdispatcherfactory")j" +
         general_extra + R"j(}, "profiles": {)j" + profiles + R"j(}, "pronunciations": {}, "keybindings": {}})j";
}

}  // namespace

TEST(ReaderVoice, OrcaSettingsAreReadFromTheProfileOrcaRuns) {
  struct Case {
    const char* name;
    std::string file;
    std::string profile;  // given on Orca's command line
    OrcaVoice voice;
  };
  // A bare member without braces or comma, so that it fits both the general settings and a
  // profile. The raw string needs its own delimiter because the voice name holds a bracket
  // followed by a quote, which would end a plain one.
  const std::string rate_40 = R"j("voices": {"default": {"rate": 40, "average-pitch": 6.5, "gain": 8,
      "family": {"name": "Chinese_(Mandarin)", "lang": "cmn", "dialect": null}}})j";
  // The profile is chosen in this order: the command line's, the starting one, then "default". The
  // second string of a startingProfile pair is the key looked up, so ["Work", "work"] leads to
  // "work" and its rate of 70, not to the 20 of "default" or the 10 of the general settings. An
  // expected voice lists rate, pitch, gain, voice name, language, dialect and module; what the
  // file does not give stays unset.
  const Case cases[] = {
      {"nothing said of the voice", settings_file("", R"j("default": {"profile": ["Default", "default"]})j"), "",
       OrcaVoice{}},
      {"the general voice", settings_file(", " + rate_40 + R"j(, "speechServerInfo": ["espeak-ng", "espeak-ng"])j", ""),
       "", OrcaVoice{40, 6.5, 8, "Chinese_(Mandarin)", "cmn", "", "espeak-ng"}},
      {"the default profile over the general settings",
       settings_file(R"j(, "voices": {"default": {"rate": 10}})j", R"j("default": {)j" + rate_40 + "}"), "",
       OrcaVoice{40, 6.5, 8, "Chinese_(Mandarin)", "cmn", "", ""}},
      {"the starting profile",
       settings_file(R"j(, "startingProfile": ["Work", "work"], "voices": {"default": {"rate": 10}})j",
                     R"j("default": {"voices": {"default": {"rate": 20}}}, "work": {"voices": {"default": {"rate": 70}},
                        "speechServerInfo": ["Voxin", "voxin"]})j"),
       "", OrcaVoice{70, {}, {}, "", "", "", "voxin"}},
      {"the profile of the command line over the starting one",
       settings_file(R"j(, "startingProfile": ["Work", "work"])j",
                     R"j("quiet": {"voices": {"default": {"gain": 3}}}, "work": {"voices": {"default": {"rate": 70}}})j"),
       "quiet", OrcaVoice{{}, {}, 3, "", "", "", ""}},
      {"a profile that is not there: the default one",
       settings_file(R"j(, "startingProfile": ["Gone", "gone"], "voices": {"default": {"rate": 10}})j",
                     R"j("default": {"voices": {"default": {"rate": 20}}})j"),
       "", OrcaVoice{20, {}, {}, "", "", "", ""}},
      {"no profile at all leaves the general settings",
       settings_file(R"j(, "startingProfile": ["Gone", "gone"], "voices": {"default": {"rate": 10}})j", ""), "",
       OrcaVoice{10, {}, {}, "", "", "", ""}},
      {"values of the wrong kind count as left out",
       settings_file(R"j(, "voices": {"default": {"rate": "fast", "gain": true, "average-pitch": null,
                        "family": {"name": 5, "lang": ["zh"]}}}, "speechServerInfo": "espeak-ng")j", ""),
       "", OrcaVoice{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto voice = parse_orca_settings(c.file, c.profile, &error);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(voice) << error;
    EXPECT_EQ(*voice, c.voice);
  }
}

// A file that is not Orca's, too big or too deep, is refused with a reason
// before anything of it is used.
TEST(ReaderVoice, BadSettingsFilesAreRefused) {
  struct Case {
    const char* name;
    std::string file;
  };
  // The last two cases are well-formed JSON that only breaks a limit. The brackets alone reach the
  // permitted depth and the two objects around them go past it; the padding alone fills the
  // permitted size and the text around it goes over. "Cut short" ends inside the second key.
  const Case cases[] = {
      {"empty", ""},
      {"cut short", settings_file("", "").substr(0, 40)},
      {"not an object", "[1, 2]"},
      {"no general settings", R"j({"profiles": {}})j"},
      {"general settings that are no object", R"j({"general": 3})j"},
      {"nested too deep", R"j({"general": {"x": )j" + std::string(kMaxReaderSettingsDepth, '[') +
                              std::string(kMaxReaderSettingsDepth, ']') + "}}"},
      {"too big", settings_file(R"j(, "pad": ")j" + std::string(kMaxReaderSettingsBytes, 'x') + R"j(")j", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(parse_orca_settings(c.file, "", &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ReaderVoice, OrcasVoiceIsMappedAsOrcaMapsIt) {
  struct Case {
    const char* name;
    // Without a value no Orca is running, which differs from an OrcaVoice with nothing set: that
    // one still yields Orca's default rate, pitch and volume.
    std::optional<OrcaVoice> orca;
    LocaleLanguage locale;
    // The module's default voice name as a format in Orca's language, with %s standing for the
    // module: "%s 默认语音" makes "espeak-ng 默认语音" a default voice, which is not sent as a synthesis
    // voice.
    std::string default_voice;
    SpeechVoice expected;
  };
  const LocaleLanguage zh_cn{"zh", "CN"};
  // Sets rate, pitch and volume in each voice it builds, so it cannot express the case without
  // Orca, where they stay unset.
  const auto voice = [](std::string language, std::string dialect, std::string module, std::string synthesis,
                        int rate, int pitch, int volume) {
    SpeechVoice v;
    v.language = std::move(language);
    v.dialect = std::move(dialect);
    v.module = std::move(module);
    v.synthesis_voice = std::move(synthesis);
    v.rate = rate;
    v.pitch = pitch;
    v.volume = volume;
    return v;
  };
  // The numbers follow three lines: rate is 2r - 98, pitch 20p - 90 and volume 15g - 35, held
  // within the protocol's limits. Rate 70 gives 42, pitch 7 gives 50, gain 6 gives 55, and gain 10
  // would give 115 but stops at 100. The cut comes after the sum: rate 0.2 gives -97.6 and so -97.
  // For the language, a Chinese voice's own comes first, then a Chinese locale's if the voice
  // names none, otherwise plain zh. A line break in a name would start another command in a
  // protocol read by lines.
  const Case cases[] = {
      {"no Orca: the daemon's voice in the texts' language", std::nullopt, zh_cn, "", SpeechVoice{}},
      {"Orca's defaults in a Chinese locale", OrcaVoice{}, zh_cn, "", voice("zh", "CN", "", "", 2, 10, 100)},
      {"rate, pitch and gain on Orca's scales", OrcaVoice{70, 7, 6, "", "", "", ""}, zh_cn, "", voice("zh", "CN", "", "", 42, 50, 55)},
      {"the ends of the scales", OrcaVoice{0, 0, 0, "", "", "", ""}, zh_cn, "", voice("zh", "CN", "", "", -98, -90, -35)},
      {"past the ends", OrcaVoice{150, 12, 10, "", "", "", ""}, zh_cn, "", voice("zh", "CN", "", "", 100, 90, 100)},
      {"fractions cut toward zero", OrcaVoice{50.7, 5.46, 2.5, "", "", "", ""}, zh_cn, "", voice("zh", "CN", "", "", 3, 19, 2)},
      {"a negative fraction cut toward zero", OrcaVoice{0.2, 0.3, 1, "", "", "", ""}, zh_cn, "", voice("zh", "CN", "", "", -97, -84, -20)},
      {"the voice's own Chinese and synthesis voice",
       OrcaVoice{50, 5, 10, "Chinese_(Mandarin)", "cmn", "", "espeak-ng"}, LocaleLanguage{"en", "US"}, "",
       voice("cmn", "", "espeak-ng", "Chinese_(Mandarin)", 2, 10, 100)},
      {"a Chinese voice with its dialect", OrcaVoice{50, 5, 10, "", "zh", "TW", ""}, LocaleLanguage{"en", "US"}, "",
       voice("zh", "TW", "", "", 2, 10, 100)},
      {"an English voice keeps its rate, pitch, volume and module, not its language or voice",
       OrcaVoice{80, 3, 4, "English_(America)", "en", "US", "espeak-ng"}, zh_cn, "",
       voice("zh", "", "espeak-ng", "", 62, -30, 25)},
      {"a voice without a language in an English locale", OrcaVoice{80, {}, {}, "", "", "", ""},
       LocaleLanguage{"en", "GB"}, "", voice("zh", "", "", "", 62, 10, 100)},
      {"a voice without a language in the C locale", OrcaVoice{}, LocaleLanguage{}, "", voice("zh", "", "", "", 2, 10, 100)},
      {"the module's default voice, in English, is not set",
       OrcaVoice{50, 5, 10, "espeak-ng default voice", "zh", "CN", "espeak-ng"}, zh_cn, "",
       voice("zh", "CN", "espeak-ng", "", 2, 10, 100)},
      {"the module's default voice, in Orca's language, is not set",
       OrcaVoice{50, 5, 10, "espeak-ng 默认语音", "zh", "CN", "espeak-ng"}, zh_cn, "%s 默认语音",
       voice("zh", "CN", "espeak-ng", "", 2, 10, 100)},
      {"the default synthesizer's default voice", OrcaVoice{50, 5, 10, "default default voice", "zh", "", "default"},
       zh_cn, "", voice("zh", "", "", "", 2, 10, 100)},
      {"names that would end the command line are dropped",
       OrcaVoice{50, 5, 10, "甲\r\nSPEAK", "zh", "CN\nQUIT", "espeak-ng\r\nQUIT"}, zh_cn, "",
       voice("zh", "", "", "", 2, 10, 100)},
      {"a module name with a blank is dropped", OrcaVoice{50, 5, 10, "", "", "", "espeak ng"}, zh_cn, "",
       voice("zh", "CN", "", "", 2, 10, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(voice_for_texts(c.orca, c.locale, c.default_voice), c.expected)
        << describe(voice_for_texts(c.orca, c.locale, c.default_voice));
  }
}

TEST(ReaderVoice, TheVoiceGoesAsSetLinesInAnOrderNoneUndoes) {
  SpeechVoice v;
  // A fresh SpeechVoice already has the language zh. Settings without a value send no line, which
  // leaves them to the daemon.
  EXPECT_EQ(voice_commands(v), std::vector<std::string>{"SET self LANGUAGE zh"});
  v.dialect = "CN";
  v.module = "espeak-ng";
  v.synthesis_voice = "Chinese (Mandarin)";
  v.rate = -20;
  v.pitch = 10;
  v.volume = 100;
  // Compared as a list, so the order counts too. The module precedes the language and voice chosen
  // within it, and zh-CN comes after plain zh so that the fuller form is the one left standing.
  // The voice name goes unquoted, blanks included.
  EXPECT_EQ(voice_commands(v), (std::vector<std::string>{
                                   "SET self OUTPUT_MODULE espeak-ng", "SET self LANGUAGE zh", "SET self LANGUAGE zh-CN",
                                   "SET self SYNTHESIS_VOICE Chinese (Mandarin)", "SET self RATE -20",
                                   "SET self PITCH 10", "SET self VOLUME 100"}));
}

// Only a setting that goes away needs a new connection; a changed one is set
// on the connection there is.
TEST(ReaderVoice, ASettingThatGoesAwayNeedsANewConnection) {
  SpeechVoice full;
  full.module = "espeak-ng";
  full.synthesis_voice = "甲";
  full.dialect = "CN";
  full.rate = 2;
  full.pitch = 10;
  full.volume = 100;
  struct Case {
    const char* name;
    void (*change)(SpeechVoice&);
    bool fresh;
  };
  // An unset value has no SET line, so the old one would stay on the connection. The dialect is
  // the exception: the language is sent in any case, and plain zh replaces zh-CN.
  const Case cases[] = {
      {"nothing", [](SpeechVoice&) {}, false},
      {"a rate changed", [](SpeechVoice& v) { v.rate = 40; }, false},
      {"another module", [](SpeechVoice& v) { v.module = "rhvoice"; }, false},
      {"the dialect gone", [](SpeechVoice& v) { v.dialect.clear(); }, false},
      {"the module gone", [](SpeechVoice& v) { v.module.clear(); }, true},
      {"the synthesis voice gone", [](SpeechVoice& v) { v.synthesis_voice.clear(); }, true},
      {"the rate gone", [](SpeechVoice& v) { v.rate.reset(); }, true},
      {"Orca gone", [](SpeechVoice& v) { v = SpeechVoice{}; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechVoice after = full;
    c.change(after);
    EXPECT_EQ(needs_fresh_connection(full, after), c.fresh);
  }
  // The other way round settings are only added, and the present connection can take them.
  EXPECT_FALSE(needs_fresh_connection(SpeechVoice{}, full));
}

TEST(ReaderVoice, OrcasCommandLineAndFolder) {
  struct Case {
    std::vector<std::string> argv;
    std::string prefs_dir, profile;
  };
  // Covers a value as the next argument, joined to the short option, after an equals sign, and
  // behind a shortened long option such as --prof. Only what follows the orca program itself
  // counts, and the value of --debug-file must not be taken for an option.
  const Case cases[] = {
      {{"/usr/bin/python3", "/usr/bin/orca"}, "", ""},
      {{"/usr/bin/python3", "/usr/bin/orca", "-u", "/home/u/orca-prefs", "-p", "work"}, "/home/u/orca-prefs", "work"},
      {{"/usr/bin/python3", "/usr/bin/orca", "-u/srv/p", "-pquiet"}, "/srv/p", "quiet"},
      {{"/usr/bin/python3", "/usr/bin/orca", "--user-prefs=/srv/p", "--profile", "work"}, "/srv/p", "work"},
      {{"/usr/bin/python3", "/usr/bin/orca", "--user", "/srv/p", "--prof=x"}, "/srv/p", "x"},
      // The interpreter's own -u is no option of Orca's.
      {{"python3", "-u", "-X", "/usr/bin/orca", "--replace", "--debug"}, "", ""},
      {{"orca", "--debug-file", "/tmp/d", "-u", "prefs"}, "prefs", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const auto line = parse_orca_command_line(c.argv);
    EXPECT_EQ(line.prefs_dir, c.prefs_dir);
    EXPECT_EQ(line.profile, c.profile);
  }

  struct Folder {
    const char* name;
    OrcaCommandLine line;
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // From first to last choice: the command line's folder, orca under XDG_DATA_HOME,
  // .local/share/orca under HOME, then an empty result. A relative folder is joined to the working
  // folder passed below, so "p" becomes /home/u/work/p.
  const Folder folders[] = {
      {"the command line first", {"/srv/p", ""}, {{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/srv/p"},
      {"a relative folder from Orca's working folder", {"p", ""}, {}, "/home/u/work/p"},
      {"XDG_DATA_HOME", {}, {{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/x/orca"},
      {"the home folder", {}, {{"HOME", "/home/u"}}, "/home/u/.local/share/orca"},
      {"nothing to tell", {}, {}, ""},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(orca_prefs_dir(f.line, env_of(f.env), "/home/u/work"), f.expected);
  }
}

TEST(ReaderVoice, DisplaysAndLocales) {
  // The screen number after the dot is dropped, since :0 and :0.0 are the same display. The "unix"
  // host means the local one and goes too, while localhost stays part of the name.
  const std::pair<const char*, const char*> displays[] = {
      {":0", ":0"}, {":0.0", ":0"}, {"unix:12.1", ":12"}, {"localhost:10.0", "localhost:10"}, {"", ""}};
  for (const auto& [given, name] : displays) EXPECT_EQ(display_name(given), name) << given;

  struct Case {
    std::map<std::string, std::string> env;
    std::string language, dialect;
    std::vector<std::string> catalogues;
  };
  // Language and catalogues are found separately. The language comes from LC_ALL, LC_CTYPE or
  // LANG, so sr_RS in LC_CTYPE gives "sr" while LC_MESSAGES still gives the French catalogues.
  // LANGUAGE replaces the catalogue list, and tells the language only where no locale is set:
  // beside C.UTF-8 it does not. Each locale yields its full name and then the bare language,
  // without encoding or modifier.
  const Case cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, "zh", "CN", {"zh_CN", "zh"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_TW.UTF-8"}}, "zh", "TW", {"zh_TW", "zh"}},
      {{{"LANG", "zh"}}, "zh", "CN", {"zh_CN", "zh"}},
      {{{"LANG", "C"}}, "", "", {}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, "", "", {"zh_CN", "zh", "en"}},
      {{{"LANGUAGE", "de_DE@euro:zh_CN"}}, "de", "DE", {"de_DE", "de", "zh_CN", "zh"}},
      {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_CTYPE", "sr_RS@latin"}}, "sr", "RS", {"fr_FR", "fr"}},
      {{}, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "nothing" : c.env.begin()->second);
    const auto l = locale_language(env_of(c.env));
    EXPECT_EQ(l.language, c.language);
    EXPECT_EQ(l.dialect, c.dialect);
    EXPECT_EQ(message_locales(env_of(c.env)), c.catalogues);
  }
  // Case does not matter, and the code has to end or go on with a hyphen or underscore after zh,
  // cmn or yue; "zhx" is therefore another language.
  for (const char* chinese : {"zh", "ZH", "zh-CN", "cmn", "yue", "zh_TW"}) EXPECT_TRUE(is_chinese_language(chinese));
  for (const char* other : {"", "en", "en-US", "ja", "z", "zhx", "c"}) EXPECT_FALSE(is_chinese_language(other));
}

namespace {

// A message catalogue in GNU's form, little- or big-endian.
std::string catalogue(const std::vector<std::pair<std::string, std::string>>& entries, bool big_endian) {
  std::string out;
  const auto put = [&](std::uint32_t v) {
    // Shifts the bytes out one by one, so the result does not depend on the byte order of the
    // machine running the test.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(big_endian ? v >> (24 - 8 * i) : v >> (8 * i)));
  };
  const auto n = static_cast<std::uint32_t>(entries.size());
  // The header is seven 4-byte words, and each table takes 8 bytes an entry, a length and an
  // offset. With three entries the originals' table starts at 28, the translations' at 52 and the
  // strings at 76.
  const std::uint32_t originals = 28, translations = originals + 8 * n;
  std::uint32_t strings = translations + 8 * n;
  std::string pool;
  std::vector<std::uint32_t> table;
  // One pass for the originals and one for the translations, so that table holds both in the order
  // the header's offsets promise.
  for (int side = 0; side < 2; ++side)
    for (const auto& e : entries) {
      const std::string& s = side ? e.second : e.first;
      // The length leaves out the closing zero byte that the pool gets below. The offset counts
      // from the start of the file, not of the pool, and has to be taken before the string is
      // added.
      table.push_back(static_cast<std::uint32_t>(s.size()));
      table.push_back(strings + static_cast<std::uint32_t>(pool.size()));
      pool += s + '\0';
    }
  // Magic number, revision, entry count, the two table offsets, then an empty hash table. A reader
  // tells the byte order from how the magic number comes out.
  for (std::uint32_t v : {0x950412deu, 0u, n, originals, translations, 0u, 0u}) put(v);
  for (std::uint32_t v : table) put(v);
  return out + pool;
}

}  // namespace

TEST(ReaderVoice, TheDefaultVoiceNameInOrcasLanguage) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Speech", "语音"}, {kDefaultVoiceFormat, "%s 默认语音"}};
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string mo = catalogue(entries, big);
    EXPECT_EQ(catalog_translation(mo, kDefaultVoiceFormat), "%s 默认语音");
    EXPECT_EQ(catalog_translation(mo, "Speech"), "语音");
    EXPECT_FALSE(catalog_translation(mo, "Braille"));
    // Cut anywhere, or pointing past its end, it gives nothing wrong.
    for (std::size_t cut = 0; cut < mo.size(); cut += 7) {
      // The wanted translation is the last string of the file, so a cut may leave part of it. Part
      // of it would be a wrong answer: only the whole text or nothing will do.
      const auto t = catalog_translation(mo.substr(0, cut), kDefaultVoiceFormat);
      EXPECT_TRUE(!t || *t == "%s 默认语音") << cut;
    }
  }
  EXPECT_FALSE(catalog_translation("not a catalogue at all, not at all", kDefaultVoiceFormat));
  // Orca's own catalogue, where Orca is installed.
  std::ifstream in("/usr/share/locale/zh_CN/LC_MESSAGES/orca.mo", std::ios::binary);
  // Where Orca's Chinese catalogue is not installed, this last check is passed over without
  // failing.
  if (in) {
    const std::string mo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(catalog_translation(mo, kDefaultVoiceFormat), "%s 默认语音");
  }
}
