/*
 * Asks fontconfig, for each kind of text in a fixed table, whether at least one font can draw it,
 * and turns each miss into one line with the effect and the install command. Both public functions
 * share that path and differ only in the configuration they pass: the process-wide one, or a
 * private one filled from the given folders.
 */
#include "platform/font_coverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vorlent::platform {

namespace {

struct FontNeed {
  const char* what;  // the kind of text
  const char* lang;  // an orthography fontconfig knows, or none
  std::vector<FcChar32> chars;
  bool colour;
  const char* shown;  // what the user sees without it
  const char* package;
};

const FontNeed kNeeds[] = {
    {"Chinese", "zh-cn", {}, false, "every label, menu and title shows as empty boxes", "fonts-noto-cjk"},
    {"colour emoji", nullptr, {0x1F44D, 0x1F44E, 0x1F602}, true,
     "emoji in titles, comments and summaries show as empty boxes", "fonts-noto-color-emoji"},
};

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Builds a pattern from the conditions the need sets and lists the fonts that match it. One font
// has to meet all of them together: two fonts that hold one emoji each do not cover a row that
// asks for both.
bool covered(FcConfig* config, const FontNeed& need) {
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  if (!pattern) return true;  // nothing can be said
  if (need.lang) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(need.lang));
  if (!need.chars.empty()) {
    FcCharSet* chars = FcCharSetCreate();
    for (FcChar32 c : need.chars) FcCharSetAddChar(chars, c);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars);
    // The pattern holds its own reference to the set, so ours is given up here.
    FcCharSetDestroy(chars);
  }
  if (need.colour) FcPatternAddBool(pattern.get(), FC_COLOR, FcTrue);
  // Only the number of matches counts, so the family is the one property asked for.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(config, pattern.get(), objects));
  FcObjectSetDestroy(objects);
  return fonts && fonts->nfont > 0;
}

std::vector<std::string> warnings_for(FcConfig* config) {
  std::vector<std::string> out;
  for (const FontNeed& need : kNeeds) {
    if (covered(config, need)) continue;
    out.push_back(std::string("no installed font draws ") + need.what + ", so " + need.shown +
                  "; install one with: sudo apt-get install " + need.package);
  }
  return out;
}

}  // namespace

std::vector<std::string> missing_font_warnings() {
  // The configuration the toolkit draws with; FcInitLoadConfigAndFonts
  // would read it all again.
  if (!FcInit()) return {"the font configuration cannot be read (fontconfig); texts may show as empty boxes"};
  // Null stands for fontconfig's current configuration, which FcInit has made ready.
  return warnings_for(nullptr);
}

std::vector<std::string> missing_font_warnings(const std::vector<std::filesystem::path>& folders) {
  // A fresh configuration holds no fonts, so the installed ones cannot hide a gap in the folders.
  FcConfig* config = FcConfigCreate();
  if (!config) return {};
  for (const auto& folder : folders)
    FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
  auto out = warnings_for(config);
  FcConfigDestroy(config);
  return out;
}

}  // namespace vorlent::platform
