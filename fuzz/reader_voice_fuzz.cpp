// Orca's settings file as it may be found (damaged, hand-edited, of another
// version of Orca): read within its bounds, and whatever it says, the voice
// goes out as whole lines of the protocol in the texts' language, its
// values on the protocol's scales. The same bytes as Orca's command line
// and as a message catalogue.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reader_voice.h"

namespace {

bool on_scale(const std::optional<int>& v) { return !v || (*v >= -100 && *v <= 100); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlent::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto orca = parse_orca_settings(text, size % 3 == 0 ? "work" : "", &error);
  if (!orca && error.empty()) __builtin_trap();
  for (const auto& locale : {LocaleLanguage{"zh", "CN"}, LocaleLanguage{"en", "US"}, LocaleLanguage{}}) {
    const SpeechVoice voice = voice_for_texts(orca, locale, "%s 默认语音");
    if (!is_chinese_language(voice.language)) __builtin_trap();
    if (!on_scale(voice.rate) || !on_scale(voice.pitch) || !on_scale(voice.volume)) __builtin_trap();
    for (const auto& line : voice_commands(voice)) {
      if (line.rfind("SET self ", 0) != 0) __builtin_trap();
      for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
    }
    (void)describe(voice);
  }
  std::vector<std::string> argv;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = std::min(text.find('\0', at), text.size());
    argv.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  (void)parse_orca_command_line(argv);
  (void)catalog_translation(text, kDefaultVoiceFormat);
  return 0;
}
