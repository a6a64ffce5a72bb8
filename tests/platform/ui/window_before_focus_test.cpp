// A list's cursor put while its window is not active (built, shown but not
// yet given the focus) selects its row at once and reaches the row only as
// the window is activated, after the window's activation was told: a reader
// hears the window, then the row, and never a row before its window.
#include <wx/listbox.h>

#include <functional>
#include <string>
#include <vector>

#include "fix_window.h"
#include "platform/ui/list_cursor.h"

namespace vorlent::testing {
namespace {

using WindowBeforeFocus = FixWindow;

// What the accessible objects told, in order: "activate" for the window,
// "row N" for the list's active descendant.
struct ListReports {
  AtkObject* list = nullptr;
  std::vector<std::string> said;
};

void on_window_activate(AtkObject*, gpointer data) { static_cast<ListReports*>(data)->said.push_back("activate"); }

void on_list_descendant(AtkObject*, gpointer child, gpointer data) {
  auto* told = static_cast<ListReports*>(data);
  int row = -1;
  if (child && ATK_IS_TABLE_CELL(child)) {
    gint column = 0;
    atk_table_cell_get_position(ATK_TABLE_CELL(child), &row, &column);
  }
  told->said.push_back("row " + std::to_string(row));
}

TEST_F(WindowBeforeFocus, AListIsToldOfOnlyAfterItsWindow) {
  struct Case {
    const char* name;
    // Builds the list into the frame; returns the list.
    std::function<wxWindow*(wxPanel*)> build;
    // Run before the frame shows, and once it is shown and not yet active.
    std::function<void(wxWindow*)> built, shown;
    int row;
  } cases[] = {
      {"a row selected as the window is built",
       [](wxPanel* p) {
         const wxString rows[] = {"甲", "乙", "丙"};
         auto* l = new wxListBox(p, wxID_ANY, wxDefaultPosition, wxSize(200, 100), 3, rows);
         l->SetSelection(1);
         return l;
       },
       [](wxWindow*) {}, [](wxWindow*) {}, 1},
      {"the program's cursor, put twice before the window shows",
       [](wxPanel* p) {
         auto* l = new wxDataViewListCtrl(p, wxID_ANY, wxDefaultPosition, wxSize(200, 100));
         l->AppendTextColumn("name");
         for (const char* r : {"甲", "乙", "丙"}) append_row(l, r);
         return l;
       },
       [](wxWindow* l) {
         platform::set_list_cursor(static_cast<wxDataViewCtrl*>(l), 1);
         platform::set_list_cursor(static_cast<wxDataViewCtrl*>(l), 2);
       },
       [](wxWindow*) {}, 2},
      {"the focus given within the window to a list with no cursor, once shown",
       [](wxPanel* p) {
         auto* l = new wxDataViewListCtrl(p, wxID_ANY, wxDefaultPosition, wxSize(200, 100));
         l->AppendTextColumn("name");
         for (const char* r : {"甲", "乙", "丙"}) append_row(l, r);
         return l;
       },
       [](wxWindow*) {},
       // As GTK moves it (wx's own call would activate the window first).
       [](wxWindow* l) { gtk_widget_grab_focus(focus_widget(l)); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) SetUp();  // a frame of its own each
    wxWindow* list = add(c.build(panel), 1);
    GtkWidget* tree = focus_widget(list);
    ListReports told;
    told.list = gtk_widget_get_accessible(tree);
    AtkObject* window = gtk_widget_get_accessible(static_cast<GtkWidget*>(frame->GetHandle()));
    // Taken off however the case ends: `told` goes with it.
    struct Handlers {
      AtkObject *window, *list;
      gulong activated, descended;
      void off() {
        if (activated) g_signal_handler_disconnect(window, activated);
        if (descended) g_signal_handler_disconnect(list, descended);
        activated = descended = 0;
      }
      ~Handlers() { off(); }
    } handlers{window, told.list,
               g_signal_connect(window, "activate", G_CALLBACK(on_window_activate), &told),
               g_signal_connect(told.list, "active-descendant-changed", G_CALLBACK(on_list_descendant), &told)};
    c.built(list);

    panel->Layout();
    frame->Show();
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(tree); }));
    c.shown(list);
    run_queued();
    EXPECT_EQ(told.said, std::vector<std::string>{}) << "told before the window was active";
    GList* selected = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), nullptr);
    EXPECT_TRUE(selected && gtk_tree_path_get_indices(static_cast<GtkTreePath*>(selected->data))[0] == c.row)
        << "the row is selected at once";
    g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));

    give_keyboard_focus(frame);
    EXPECT_TRUE(pump_until([&] { return cursor_row(tree) == c.row; })) << cursor_row(tree);
    run_queued();
    // The window may be told again (the X server's own focus): the row once,
    // after it.
    std::vector<std::string> rows;
    for (const auto& s : told.said)
      if (s != "activate") rows.push_back(s);
    ASSERT_FALSE(told.said.empty());
    EXPECT_EQ(told.said.front(), "activate");
    EXPECT_EQ(rows, std::vector<std::string>{"row " + std::to_string(c.row)});

    handlers.off();
    TearDown();
  }
}

// Tells GTK the window has the keyboard focus, as give_keyboard_focus does,
// without running the loop: what GTK queued at the activation waits.
void activate_now(wxWindow* top) {
  GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
  ev->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle()))));
  ev->focus_change.send_event = TRUE;
  ev->focus_change.in = TRUE;
  gtk_main_do_event(ev);
  gdk_event_free(ev);
}

int selected_row(GtkWidget* tree) {
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), nullptr);
  const int row = rows ? gtk_tree_path_get_indices(static_cast<GtkTreePath*>(rows->data))[0] : -1;
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return row;
}

// A row held for the window's activation is put there only while nothing
// has moved on from it: a key the user pressed as the window came, or the
// list emptied and filled again, which leaves wx's model the same object.
TEST_F(WindowBeforeFocus, AHeldRowGivesWayToWhatCameAfterIt) {
  struct Case {
    const char* name;
    // Run once the cursor is held on the third row.
    std::function<void(wxDataViewListCtrl*)> held;
    // Run right as the window is activated, before its queued work.
    std::function<void()> activated;
    std::function<bool(GtkWidget*)> where;
  } cases[] = {
      {"Up pressed from the held row",
       [](wxDataViewListCtrl*) {},
       [this] { press(GDK_KEY_Up); },
       [](GtkWidget* tree) { return cursor_row(tree) == 1 && selected_row(tree) == 1; }},
      {"the list emptied and filled again",
       [](wxDataViewListCtrl* l) {
         l->DeleteAllItems();
         for (const char* r : {"子", "丑", "寅"}) append_row(l, r);
       },
       [] {},
       [](GtkWidget* tree) { return cursor_row(tree) != 2 && selected_row(tree) != 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) SetUp();  // a frame of its own each
    auto* list = add(new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(200, 100)), 1);
    list->AppendTextColumn("name");
    for (const char* r : {"甲", "乙", "丙"}) append_row(list, r);
    GtkWidget* tree = focus_widget(list);
    panel->Layout();
    frame->Show();
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(tree); }));
    gtk_widget_grab_focus(tree);
    platform::set_list_cursor(list, 2);
    run_queued();
    ASSERT_EQ(selected_row(tree), 2) << "the row is selected at once";
    c.held(list);
    run_queued();

    activate_now(frame);
    c.activated();
    run_queued();
    EXPECT_TRUE(c.where(tree)) << "cursor on " << cursor_row(tree) << ", selected " << selected_row(tree);
    TearDown();
  }
}

}  // namespace
}  // namespace vorlent::testing
