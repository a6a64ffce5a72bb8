#pragma once
// From now on every context menu of the program (a list's menu opened by
// the Menu key or Shift+F10, a right click, a text field's own) opens with
// its first entry selected, so that a screen reader says the entry at once.
// GTK selects one only for a menu opened by a key it saw itself; the
// program opens its menus after the key's handler has returned.
// set_accessible_name starts it too.
namespace vorlent::platform {

void open_context_menus_on_first_entry();

}  // namespace vorlent::platform
