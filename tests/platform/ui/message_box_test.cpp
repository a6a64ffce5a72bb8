// A message box carries its title as its name, whether shown through the
// program's call or as wx's own box.
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <functional>
#include <string>

#include "fix_window.h"
#include "platform/ui/message_box.h"

namespace vorlent::testing {
namespace {

using MessageBoxes = FixWindow;

// The same box is shown by two routes, and the name its GTK dialog gives to accessibility is
// compared with the title. The show call holds the test until the box is answered, so a timer
// started beforehand looks through the toplevels for a mapped message dialog, reads its name and
// responds OK, which lets the call return.
GtkWidget* shown_message_box() {
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next)
    if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) found = GTK_WIDGET(t->data);
  // Frees the list's cells only; the windows in it are not owned here.
  g_list_free(tops);
  return found;
}

TEST_F(MessageBoxes, ABoxIsNamedByItsTitle) {
  ASSERT_TRUE(show());
  const struct {
    const char* name;
    std::function<void()> show_box;
  } table[] = {
      {"program's", [&] {
         platform::show_message_box(frame, wxString::FromUTF8("没有找到视频"), wxString::FromUTF8("搜索结果"),
                                    wxOK | wxICON_INFORMATION);
       }},
      {"wx's", [&] {
         wxMessageDialog box(frame, wxString::FromUTF8("没有找到视频"), wxString::FromUTF8("搜索结果"),
                             wxOK | wxICON_ERROR);
         box.ShowModal();
       }},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // Stays as it is if the timer never finds a box, so the comparison fails with a readable
    // value.
    std::string name = "(never shown)";
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      GtkWidget* box = shown_message_box();
      // Not mapped yet: the timer repeats and looks again 20 ms later.
      if (!box) return;
      timer.Stop();
      const char* n = atk_object_get_name(gtk_widget_get_accessible(box));
      name = n ? n : "";
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    });
    timer.Start(20);
    c.show_box();
    EXPECT_EQ(name, "搜索结果");
  }
}

}  // namespace
}  // namespace vorlent::testing
