#pragma once
// The main window against the fake service, with helpers for the comment,
// profile and message windows opened over it.
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <filesystem>

#include "service/bili_api.h"
#include "support/list_window.h"

namespace vorlent::testing {

inline const char* kNav = "/x/web-interface/nav";

using app::to_utf8;

struct SocialWindow : ListWindow {
  // Xvfb has no window manager: the dialog gets the keyboard focus by hand.
  void focus(wxTopLevelWindow* w) {
    give_keyboard_focus(w);
  }
  void press(wxTopLevelWindow* w, unsigned keyval, int mods = kNone) {
    press_key(w, keyval, mods);
    pump(60);
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (auto& b : dialogs->boxes) out.push_back(b.first);
    return out;
  }
  bool has_box(const std::string& text) const {
    for (auto& b : dialogs->boxes)
      if (b.first == text) return true;
    return false;
  }
};

}  // namespace vorlent::testing
