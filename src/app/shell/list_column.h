#pragma once
#include <wx/string.h>

namespace vorlent::app {

// One column of the main list: its header and width in pixels.
struct ListColumn {
  wxString title;
  int width;
};

}  // namespace vorlent::app
