#pragma once
// Menus walked by keys, as the user walks them: the main window's menu bar
// through its mnemonic, popup menus with the arrows and Return.
#include <wx/frame.h>
#include <wx/menu.h>

#include <string>
#include <vector>

#include "social/ui/menu_window.h"

namespace vorlent::testing {

inline std::string selected_label(wxMenu* menu) {
  GtkWidget* item = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu->m_menu));
  if (!item || !GTK_IS_MENU_ITEM(item)) return "";
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  std::string out;
  for (const char* c = label ? label : ""; *c; ++c)
    if (*c != '_') out += *c;
  return out;
}

// Walks the shown menu by keys: Down until the entry is selected, Right
// into each submenu, Return on the last entry. False when an entry was
// never reached.
inline bool choose_by_keys(wxMenu* menu, const std::vector<std::string>& path) {
  for (size_t level = 0; level < path.size(); ++level) {
    const std::string& want = path[level];
    for (int i = 0; i < 20 && selected_label(menu) != want; ++i) press_key_in_menu(menu, GDK_KEY_Down);
    if (selected_label(menu) != want) return false;
    if (level + 1 == path.size()) {
      press_key_in_menu(menu, GDK_KEY_Return);
      return true;
    }
    wxMenu* sub = nullptr;
    for (wxMenuItem* item : menu->GetMenuItems())
      if (app::to_utf8(item->GetItemLabelText()) == want) sub = item->GetSubMenu();
    if (!sub) return false;
    press_key_in_menu(menu, GDK_KEY_Right);
    pump(60);
    menu = sub;
  }
  return false;
}

// Opens the menu-bar menu `title` with Alt and its mnemonic `letter`, then
// chooses `path` in it by keys.
inline bool choose_in_menu_bar(wxFrame* frame, const char* title, unsigned letter,
                               const std::vector<std::string>& path) {
  wxMenuBar* bar = frame->GetMenuBar();
  if (!bar) return false;
  int at = bar->FindMenu(wxString::FromUTF8(title));
  if (at == wxNOT_FOUND) return false;
  wxMenu* menu = bar->GetMenu(static_cast<size_t>(at));
  press_key(frame, letter, kAlt);
  if (!pump_until([&] { return gtk_widget_get_mapped(menu->m_menu); }, 3000)) return false;
  bool chosen = choose_by_keys(menu, path);
  if (!chosen) close_menu(menu);
  pump(60);
  return chosen;
}

}  // namespace vorlent::testing
