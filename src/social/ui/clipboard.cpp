/*
 * Hands text to the system clipboard and asks for it to stay there after the program exits.
 */
#include "social/ui/clipboard.h"

#include <wx/clipbrd.h>

#include "ui/text.h"

namespace vorlent::social {

bool put_text_on_clipboard(const std::string& text) {
  if (!wxTheClipboard->Open()) return false;
  // The clipboard owns the data object from here on.
  wxTheClipboard->SetData(new wxTextDataObject(ui::u8(text)));
  wxTheClipboard->Flush();
  wxTheClipboard->Close();
  return true;
}

}  // namespace vorlent::social
