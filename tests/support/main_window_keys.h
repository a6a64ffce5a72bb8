#pragma once
// The main window's shortcut keys, and a recorder of the commands keys give
// that window, for checks that keys typed in other windows never reach it.
#include <gdk/gdkkeysyms.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>

#include <vector>

#include "support/gui_keys.h"

namespace vorlent::testing {

struct ShortcutKey {
  unsigned keyval;
  int mods;
  const char* name;
};

// Every key of the main window's own table and of its menus (the account
// menu's only while logged in).
inline const ShortcutKey kMainWindowShortcuts[] = {
    {GDK_KEY_Escape, kNone, "Esc"},   {GDK_KEY_s, kAlt, "Alt+S"},     {GDK_KEY_q, kCtrl, "Ctrl+Q"},
    {GDK_KEY_w, kCtrl, "Ctrl+W"},     {GDK_KEY_e, kCtrl, "Ctrl+E"},   {GDK_KEY_r, kCtrl, "Ctrl+R"},
    {GDK_KEY_y, kCtrl, "Ctrl+Y"},     {GDK_KEY_h, kCtrl, "Ctrl+H"},   {GDK_KEY_d, kCtrl, "Ctrl+D"},
    {GDK_KEY_u, kCtrl, "Ctrl+U"},     {GDK_KEY_t, kCtrl, "Ctrl+T"},   {GDK_KEY_k, kCtrl, "Ctrl+K"},
    {GDK_KEY_l, kCtrl, "Ctrl+L"},     {GDK_KEY_m, kCtrl, "Ctrl+M"},   {GDK_KEY_i, kCtrl, "Ctrl+I"},
    {GDK_KEY_f, kCtrl, "Ctrl+F"},     {GDK_KEY_g, kCtrl, "Ctrl+G"},   {GDK_KEY_p, kCtrl, "Ctrl+P"},
    {GDK_KEY_F3, kNone, "F3"},        {GDK_KEY_F4, kNone, "F4"},      {GDK_KEY_F7, kNone, "F7"},
    {GDK_KEY_F8, kNone, "F8"},        {GDK_KEY_F9, kNone, "F9"},      {GDK_KEY_F10, kNone, "F10"},
};

// Records the commands given to `main` and stops them, so that a key that
// wrongly reached it opens no window of its own during the test.
struct MainWindowCommands : wxEventFilter {
  wxWindow* main;
  std::vector<int> ids;
  explicit MainWindowCommands(wxWindow* m) : main(m) { wxEvtHandler::AddFilter(this); }
  ~MainWindowCommands() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& e) override {
    if (e.GetEventType() != wxEVT_MENU) return Event_Skip;
    // The window's own key table names the window; its menus name themselves.
    auto* menu = dynamic_cast<wxMenu*>(e.GetEventObject());
    if (e.GetEventObject() != main && !(menu && menu->GetWindow() == main)) return Event_Skip;
    ids.push_back(e.GetId());
    return Event_Processed;
  }
};

}  // namespace vorlent::testing
