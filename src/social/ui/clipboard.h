#pragma once
// Text onto the system clipboard.
#include <string>

namespace vorlent::social {

// False when the clipboard cannot be opened.
bool put_text_on_clipboard(const std::string& text);

}  // namespace vorlent::social
