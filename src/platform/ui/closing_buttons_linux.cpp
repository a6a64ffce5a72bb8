/*
 * Decides whether a GTK button closes its window. The widget is first traced back to its wx
 * window, whose standard id settles the matter; failing that, the button's label is compared with
 * a fixed list of words.
 */
#include "platform/ui/closing_buttons.h"

#include <wx/defs.h>
#include <wx/toplevel.h>

#include <string>

namespace vorlent::platform::detail {

namespace {

// The wx window whose focus widget is `widget`, in `window`.
wxWindow* wx_window_with(wxWindow* window, GtkWidget* widget) {
  // Either the focus widget or the outer handle may match, as the two can differ for one control.
  if (window->GetConnectWidget() == widget || static_cast<GtkWidget*>(window->GetHandle()) == widget)
    return window;
  for (wxWindow* child : window->GetChildren())
    if (wxWindow* w = wx_window_with(child, widget)) return w;
  return nullptr;
}

wxWindow* wx_window_of(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // A widget whose toplevel is not a wx window yields null, leaving closes_its_window to judge by
  // label alone.
  for (wxWindow* w : wxTopLevelWindows)
    if (static_cast<GtkWidget*>(w->GetHandle()) == top) return wx_window_with(w, widget);
  return nullptr;
}

// The label as read: without its mnemonic marker nor a key hint ("关闭(C)").
std::string read_label(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    if (*p != '_') out += *p;
  // Underscores are gone by now, so "关闭(_C)" has become "关闭(C)" and loses its last three bytes; a
  // longer hint such as "(Esc)" stays.
  if (out.size() >= 3 && out[out.size() - 3] == '(' && out.back() == ')') out.resize(out.size() - 3);
  return out;
}

}  // namespace

bool closes_its_window(GtkWidget* widget) {
  if (!GTK_IS_BUTTON(widget)) return false;
  if (wxWindow* w = wx_window_of(widget)) {
    const int id = w->GetId();
    if (id == wxID_CANCEL || id == wxID_CLOSE || id == wxID_EXIT) return true;
  }
  const char* label = gtk_button_get_label(GTK_BUTTON(widget));
  if (!label) return false;
  const std::string text = read_label(label);
  for (const char* closing : {"关闭", "取消", "退出", "Close", "Cancel"})
    if (text == closing) return true;
  return false;
}

}  // namespace vorlent::platform::detail
