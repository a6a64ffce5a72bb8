#pragma once
// The buttons that close or cancel their window ("关闭", "取消", wx's cancel
// and close buttons), which the focus never reaches on its own. GTK and GUI
// thread only.
#include <gtk/gtk.h>

namespace vorlent::platform::detail {

bool closes_its_window(GtkWidget* widget);

}  // namespace vorlent::platform::detail
