#pragma once
// Whether the installed fonts can draw the program's texts: its Chinese
// labels and the emoji of titles and comments. Without them every such
// character is drawn as an empty box.
#include <filesystem>
#include <string>
#include <vector>

namespace vorlent::platform {

// One diagnostic line per kind of text no installed font draws, each naming
// the package that mends it; empty when every kind is covered. Reads the
// font configuration, which may take a moment on a cold cache: call it off
// the GUI thread.
std::vector<std::string> missing_font_warnings();
// The same for the fonts in `folders` alone.
std::vector<std::string> missing_font_warnings(const std::vector<std::filesystem::path>& folders);

}  // namespace vorlent::platform
