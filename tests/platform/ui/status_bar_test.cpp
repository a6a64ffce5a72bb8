// The status bar is found as one by a screen reader and carries its text
// as its name, each change told as it happens.
#include <wx/frame.h>

#include <string>

#include "fix_window.h"
#include "platform/ui/status_bar.h"

namespace vorlent::testing {
namespace {

using StatusBar = FixWindow;

TEST_F(StatusBar, TheTextIsTheNameAndEachChangeIsTold) {
  auto* bar = new platform::AccessibleStatusBar(frame);
  frame->SetStatusBar(bar);
  ASSERT_TRUE(show());
  AtkObject* a = gtk_widget_get_accessible(static_cast<GtkWidget*>(bar->GetHandle()));
  EXPECT_EQ(atk_object_get_role(a), ATK_ROLE_STATUSBAR);
  int told = 0;
  gulong id = g_signal_connect(a, "property-change::accessible-name",
                               G_CALLBACK(+[](AtkObject*, gpointer, gpointer data) { ++*static_cast<int*>(data); }),
                               &told);
  const struct {
    const char* name;
    std::function<void()> change;
    const char* text;
  } table[] = {
      {"set", [&] { bar->SetStatusText(wxString::FromUTF8("加载中")); }, "加载中"},
      {"pushed", [&] { bar->PushStatusText(wxString::FromUTF8("打开视频")); }, "打开视频"},
      {"popped", [&] { bar->PopStatusText(); }, "加载中"},
  };
  int before = 0;
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_STREQ(atk_object_get_name(a), c.text);
    EXPECT_GT(told, before);
    before = told;
  }
  g_signal_handler_disconnect(a, id);
}

}  // namespace
}  // namespace vorlent::testing
