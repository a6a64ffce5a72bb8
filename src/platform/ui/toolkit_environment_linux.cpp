#include "platform/ui/toolkit_environment.h"

#include <wx/defs.h>  // before fontmap.h, which needs wxUSE_FONTMAP
#include <wx/fontmap.h>
#include <wx/intl.h>
#include <wx/string.h>

#include <cstdlib>

namespace vorlent::platform {

namespace {

// wx's own rule when it starts on GTK: a set G_FILENAME_ENCODING (its first
// name, unless "@locale") stays; else the locale's character set, unless
// that is plain ASCII; else UTF-8.
void prepare_filename_encoding() {
  const char* set = std::getenv("G_FILENAME_ENCODING");
  wxString first = wxString::FromUTF8(set ? set : "").BeforeFirst(',');
  if (!first.empty() && first.CmpNoCase("@locale") != 0) return;
  wxString name = wxLocale::GetSystemEncodingName().Upper();
  if (!name.empty() && wxFontMapperBase::GetEncodingFromName(name) == wxFONTENCODING_DEFAULT)
    name.clear();
  if (name.empty()) name = "UTF-8";
  setenv("G_FILENAME_ENCODING", name.utf8_str(), 1);
}

}  // namespace

void prepare_toolkit_environment() {
  setenv("GDK_BACKEND", "x11", 1);
  prepare_filename_encoding();
  // GDK keeps the id from when it is loaded, for the launcher's notice that
  // the window shows, and takes it out so that children do not inherit it.
  unsetenv("DESKTOP_STARTUP_ID");
}

}  // namespace vorlent::platform
