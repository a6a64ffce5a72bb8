// The two option dialogs, shown modally under Xvfb and driven by keys; the
// folder chooser answers through the seam.
#include <gtest/gtest.h>
#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "download/ui/batch_download_dialog.h"
#include "download/ui/download_config_dialog.h"
#include "platform/app_paths.h"
#include "platform/ui/accessible_name.h"
#include "settings/player_config_manager.h"
#include "support/gui_keys.h"
#include "temp_dir.h"
#include "ui/text.h"

namespace dl = vorlent::download;
using nlohmann::json;
using vorlent::testing::press_key;
using vorlent::testing::pump;
using vorlent::testing::pump_until;

namespace {

// Checks what the download option dialogs offer, store and return, and what a screen reader can
// find in them. run_modal() queues a body that works the dialog by keys or calls from inside its
// modal loop; results are read once ShowModal() has returned and the dialog object still exists.
// FolderAnswers replaces the folder chooser with a preset reply and keeps the titles asked for,
// while TypedPathChooser lets the real chooser open and types into it. The accessibility tests
// show the dialog without a modal loop and walk its ATK objects. Stored settings are wiped before
// each test, since a folder kept from an earlier one would enable OK.
struct FolderAnswers : vorlent::ui::Dialogs {
  std::optional<wxString> folder;
  std::vector<std::string> chooser_titles;
  void message(wxWindow*, const wxString&, const wxString&, vorlent::ui::BoxKind) override {}
  bool ask_yes_no(wxWindow*, const wxString&, const wxString&) override { return false; }
  std::optional<wxString> pick_folder(wxWindow*, const wxString& title, const wxString&) override {
    chooser_titles.push_back(vorlent::ui::to_utf8(title));
    return folder;
  }
};

// Shows `dialog` modally and runs `body` inside its modal loop; the body
// ends it, or it is cancelled after the body.
int run_modal(wxDialog& dialog, std::function<void()> body) {
  // Queued before ShowModal() blocks, so it runs inside the dialog's own loop. `body` is copied
  // into the callback, while `dialog` is held by reference and must live until the loop has ended.
  wxTheApp->CallAfter([&dialog, body] {
    // Gives the window time to appear and settle its focus before keys are sent to it.
    pump(100);
    body();
    // A body that closed the dialog itself keeps its own result, because ending a dialog that is
    // no longer modal is an error in wxWidgets.
    if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
  });
  return dialog.ShowModal();
}

// Hands the event straight to the button's handlers, with no pointer or focus needed. It does not
// look at whether the button is enabled, so a test that cares must check that separately.
void click(wxButton* b) {
  wxCommandEvent e(wxEVT_BUTTON, b->GetId());
  e.SetEventObject(b);
  b->GetEventHandler()->ProcessEvent(e);
}

class OptionDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // Has to come before the manager is made, so that it starts without the settings of an earlier
    // test. The error code keeps a folder that cannot be removed from throwing.
    std::filesystem::remove_all(vorlent::settings::data_folder(), ec);
    config = std::make_unique<vorlent::settings::PlayerConfigManager>();
  }
  std::shared_ptr<FolderAnswers> dialogs = std::make_shared<FolderAnswers>();
  std::unique_ptr<vorlent::settings::PlayerConfigManager> config;
  vorlent::testing::TempDir folder;
};

TEST_F(OptionDialogs, OkWaitsForAFolderAndAChosenFolderIsStoredEvenOnCancel) {
  json quality = {{"quality_list", {{116, "1080P60"}, {80, "1080P"}, {64, "720P"}}},
                  {"current_quality", 80},
                  {"audio_list", {{{"id", 30216}}, {{"id", 99999}}}}};
  dl::DownloadConfigDialog d(nullptr, "视频甲", config.get(), quality, dialogs);
  // Starts as true so that the check after the loop fails if the body never reaches the Enter
  // step.
  bool enter_ended = true;
  int result = run_modal(d, [&] {
    EXPECT_FALSE(d.ok_button()->IsEnabled());
    // Quality 80 is the second of the three entries, hence row 1.
    EXPECT_EQ(d.video_list()->GetSelection(), 1);
    EXPECT_EQ(d.audio_list()->GetSelection(), 1);
    // An id with no name of its own is still listed, under its number.
    EXPECT_EQ(vorlent::ui::to_utf8(d.audio_list()->GetString(1)), "音质99999");
    d.video_list()->SetFocus();
    pump(20);
    press_key(&d, GDK_KEY_Return);
    pump(100);
    // Must be read here: after run_modal() the dialog is never modal, whatever Enter did.
    enter_ended = !d.IsModal();
    // The chooser's answer is set only now and taken by the click below, which fills the field and
    // enables OK.
    dialogs->folder = wxString::FromUTF8(folder.path.string());
    click(d.folder_row().browse_button());
    EXPECT_TRUE(d.ok_button()->IsEnabled());
    EXPECT_EQ(vorlent::ui::to_utf8(d.folder_row().field()->GetValue()), folder.path.string());
    // Leaves by cancelling, so the stored folder checked below can only come from the moment of
    // choosing, not from OK.
    press_key(&d, GDK_KEY_Escape);
    pump(100);
  });
  EXPECT_FALSE(enter_ended) << "Enter starts nothing while OK is disabled";
  EXPECT_EQ(result, wxID_CANCEL);
  EXPECT_EQ(dialogs->chooser_titles, (std::vector<std::string>{"选择视频保存目录"}));
  EXPECT_EQ(config->get_download_dir(), folder.path.string());

  // The next dialog starts with the stored folder.
  dl::DownloadConfigDialog again(nullptr, "视频甲", config.get(), json(), dialogs);
  // No chooser is used for this dialog; the folder stored by the cancelled one is enough to enable
  // OK.
  EXPECT_TRUE(again.ok_button()->IsEnabled());
  EXPECT_EQ(again.video_list()->GetCount(), 6u) << "the fixed table without quality information";
  EXPECT_EQ(again.video_list()->GetSelection(), 2);
}

// The system's own folder chooser: where it opens, and a path typed into it
// at once (Ctrl+L, the path, Enter) as its answer.
struct TypedPathChooser : vorlent::ui::Dialogs, wxModalDialogHook {
  std::string typed;
  std::optional<std::string> opened_in;  // the chooser's folder once shown; empty: none
  TypedPathChooser() {
    // The chooser keeps settings of its own: in memory, so that no user's
    // settings store is asked.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // From here wxWidgets calls Enter() for modal dialogs as they open. The hook list holds a
    // plain pointer, so the destructor has to unregister. pick_folder() is not overridden, which
    // leaves the base class to open the real chooser.
    Register();
  }
  ~TypedPathChooser() override { Unregister(); }
  void message(wxWindow*, const wxString&, const wxString&, vorlent::ui::BoxKind) override {}
  bool ask_yes_no(wxWindow*, const wxString&, const wxString&) override { return false; }
  // Called just before a dialog is shown. wxID_NONE lets it open as usual; another value would be
  // taken as its result without showing it. The option dialog passes through here too and is left
  // alone by the cast; for the chooser, the work is queued to run once its loop is going.
  int Enter(wxDialog* d) override {
    if (!dynamic_cast<wxDirDialog*>(d)) return wxID_NONE;
    wxTheApp->CallAfter([this, d] {
      auto* widget = static_cast<GtkWidget*>(d->GetHandle());
      // If the chooser is not on screen within 8 seconds it is cancelled and `opened_in` stays
      // unset, which the test tells apart from a chooser that opened with no folder.
      if (!pump_until([widget] { return gtk_widget_get_mapped(widget); }, 8000)) {
        d->EndModal(wxID_CANCEL);
        return;
      }
      pump(100);
      // The string belongs to the caller and is null when there is no local folder, so it is
      // copied before g_free().
      char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(widget));
      opened_in = folder ? folder : "";
      g_free(folder);
      vorlent::testing::give_keyboard_focus(d);
      GdkWindow* w = gtk_widget_get_window(widget);
      vorlent::testing::press_key_on(w, GDK_KEY_l, vorlent::testing::kCtrl);
      pump(50);
      // One key for each byte, so the path has to be ASCII: a multi-byte character would arrive as
      // several wrong keys. The cast keeps a negative char from becoming a huge code point.
      for (char c : typed) vorlent::testing::press_key_on(w, gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
      pump(50);
      vorlent::testing::press_key_on(w, GDK_KEY_Return);
      // An answer that never comes leaves the chooser cancelled, not the test hung.
      if (!pump_until([d] { return !d->IsModal(); }, 8000)) d->EndModal(wxID_CANCEL);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

// One starting state and where the chooser should open. With {true, true, false} the field first
// shows the stored folder, the folder is then deleted, and the chooser is expected at home.
struct ChooserStartCase {
  const char* name;
  bool stored;        // a download folder stored before the dialog opens
  bool gone;          // and removed while the dialog is open
  bool opens_stored;  // else at home
};

TEST_F(OptionDialogs, TheFolderChooserOpensInTheCurrentFolderOrAtHomeAndTakesATypedPath) {
  const ChooserStartCase table[] = {
      {"the current folder", true, false, true},
      {"a current folder that is gone", true, true, false},
      {"no folder", false, false, false},
  };
  const std::string home = vorlent::platform::home_dir().string();
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    vorlent::testing::TempDir stored, typed;
    std::error_code ec;
    // Each round ends by storing its typed path, so the settings are wiped again before the next
    // manager is made; otherwise the "no folder" round would start with the previous round's
    // folder.
    std::filesystem::remove_all(vorlent::settings::data_folder(), ec);
    vorlent::settings::PlayerConfigManager settings;
    if (c.stored) settings.set_download_dir(stored.path.string());
    auto chooser = std::make_shared<TypedPathChooser>();
    chooser->typed = typed.path.string();
    dl::DownloadConfigDialog d(nullptr, "视频甲", &settings, json(), chooser);
    EXPECT_EQ(vorlent::ui::to_utf8(d.folder_row().field()->GetValue()), c.stored ? stored.path.string() : "");
    run_modal(d, [&] {
      // Deleted only after the dialog has been built and its field filled, so it is the browse
      // step that meets the missing folder.
      if (c.gone) std::filesystem::remove_all(stored.path, ec);
      d.folder_row().browse_button()->SetFocus();
      pump(20);
      // Space presses the focused button and opens the chooser as a second modal loop inside this
      // one. The hook's queued callback types the path and ends that loop.
      press_key(&d, GDK_KEY_space);
      pump(100);
    });
    // Asserted before the value is dereferenced below.
    ASSERT_TRUE(chooser->opened_in) << "the chooser never showed";
    EXPECT_EQ(*chooser->opened_in, c.opens_stored ? stored.path.string() : home);
    EXPECT_EQ(d.folder_row().folder(), typed.path.string());
    // The typed folder is stored although run_modal() cancels the option dialog afterwards.
    EXPECT_EQ(settings.get_download_dir(), typed.path.string());
  }
}

TEST_F(OptionDialogs, AudioOnlyBeforeAFolderHasNoVideoKeys) {
  // Neither settings nor quality information is given, so the values below are the dialog's own
  // defaults.
  dl::DownloadConfigDialog d(nullptr, "视频甲", nullptr, json(), dialogs);
  int result = run_modal(d, [&] {
    d.audio_only_button()->SetFocus();
    pump(20);
    press_key(&d, GDK_KEY_space);
    pump(100);
  });
  // The audio button ends the dialog with OK even though no folder is set; the result then carries
  // an empty `save_dir`.
  EXPECT_EQ(result, wxID_OK);
  json o = d.get_config();
  EXPECT_EQ(o["audio_only"], true);
  EXPECT_EQ(o["save_dir"], "");
  EXPECT_EQ(o["audio_quality"], 30280);
  // The video keys must be absent, not merely null or empty.
  for (const char* key : {"quality", "quality_name", "merge_danmaku"}) EXPECT_FALSE(o.contains(key)) << key;
}

TEST_F(OptionDialogs, TheBatchListChecksAndGivesTheCheckedRowsInOrder) {
  // The rows cover the three label forms: title with author, title alone, and a placeholder when
  // there is no title.
  std::vector<json> rows = {{{"title", "甲"}, {"author", "UP甲"}, {"bvid", "BV1"}},
                            {{"title", "乙"}, {"bvid", "BV2"}},
                            {{"bvid", "BV3"}}};
  config->set_download_dir(folder.path.string());
  dl::BatchDownloadDialog d(nullptr, rows, config.get(), dialogs);
  // Copies taken at each step, since get_config() follows the check marks as they change.
  std::vector<json> after_invert, after_all, after_space;
  int result = run_modal(d, [&] {
    wxCheckListBox* list = d.list();
    EXPECT_EQ(vorlent::ui::to_utf8(list->GetString(0)), "甲 - UP甲");
    EXPECT_EQ(vorlent::ui::to_utf8(list->GetString(1)), "乙");
    EXPECT_EQ(vorlent::ui::to_utf8(list->GetString(2)), "未知视频");
    EXPECT_TRUE(d.ok_button()->IsEnabled()) << "the stored folder";
    // Rows start checked, so inverting them leaves none.
    d.invert_selection();
    after_invert = d.get_config()["videos"].get<std::vector<json>>();
    d.select_all();
    after_all = d.get_config()["videos"].get<std::vector<json>>();
    // Space toggles the focused row.
    list->SetFocus();
    pump(50);
    // Down moves from row 0 to row 1 and Space clears that one; as select_all() ran just before,
    // rows 0 and 2 remain.
    press_key(&d, GDK_KEY_Down);
    pump(50);
    press_key(&d, GDK_KEY_space);
    pump(100);
    after_space = d.get_config()["videos"].get<std::vector<json>>();
    d.select_none();
    // OK is accepted with no row checked, and the result then has an empty `videos` array.
    d.ok_button()->SetFocus();
    pump(20);
    press_key(&d, GDK_KEY_Return);
    pump(100);
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_TRUE(after_invert.empty());
  EXPECT_EQ(after_all, rows);
  EXPECT_EQ(after_space, (std::vector<json>{rows[0], rows[2]}));
  json o = d.get_config();
  EXPECT_TRUE(o["videos"].empty());
  EXPECT_EQ(o["quality"], 64);
  EXPECT_EQ(o["audio_quality"], 30280);
  EXPECT_EQ(o["save_dir"], folder.path.string());
}

// A screen reader finds the checked list as a table whose rows hold a
// checkable cell, a check box checked as the row is.
TEST_F(OptionDialogs, TheCheckedListIsATableOfCheckableRows) {
  std::vector<json> rows = {{{"title", "甲"}}, {{"title", "乙"}}};
  dl::BatchDownloadDialog d(nullptr, rows, nullptr, dialogs);
  // Rows start checked; clearing one makes the two states differ, so a cell that reports a fixed
  // state would be caught.
  d.list()->Check(1, false);
  d.Show();
  pump(100);
  GtkWidget* widget = static_cast<GtkWidget*>(d.list()->GetHandle());
  // The list's outer widget can be a scrolled container, in which case the tree view is its child.
  if (GTK_IS_BIN(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  ASSERT_TRUE(GTK_IS_TREE_VIEW(widget));
  AtkObject* table = gtk_widget_get_accessible(widget);
  AtkRole role = atk_object_get_role(table);
  EXPECT_TRUE(role == ATK_ROLE_TABLE || role == ATK_ROLE_TREE_TABLE) << atk_role_get_name(role);
  // GTK's toggle cell offers the "toggle" action and carries "checked".
  std::vector<std::pair<std::string, std::string>> found;  // (text or "toggle", state)
  int n = atk_object_get_n_accessible_children(table);
  for (int i = 0; i < n; ++i) {
    // This call and the state set below each return a new reference that has to be released. The
    // name is only borrowed, so it is copied into `found` before the cell is let go.
    AtkObject* cell = atk_object_ref_accessible_child(table, i);
    const AtkRole cell_role = atk_object_get_role(cell);
    if (cell_role == ATK_ROLE_TABLE_CELL || cell_role == ATK_ROLE_CHECK_BOX) {
      AtkStateSet* states = atk_object_ref_state_set(cell);
      bool toggles = false;
      // A check cell is recognised by its action and not by its role, so that the role can be
      // checked as a result. A null action name counts as empty.
      if (ATK_IS_ACTION(cell))
        for (int k = 0; k < atk_action_get_n_actions(ATK_ACTION(cell)); ++k)
          toggles |= std::string(atk_action_get_name(ATK_ACTION(cell), k) ?: "") == "toggle";
      if (toggles) {
        EXPECT_EQ(cell_role, ATK_ROLE_CHECK_BOX) << atk_role_get_name(cell_role);
        found.emplace_back("toggle", atk_state_set_contains_state(states, ATK_STATE_CHECKED) ? "checked" : "clear");
      }
      const char* name = atk_object_get_name(cell);
      if (name && *name) found.emplace_back(name, "");
      g_object_unref(states);
    }
    g_object_unref(cell);
  }
  // Keeps the order of the children, so the first entry is row 0 (checked) and the second row 1
  // (clear).
  std::vector<std::pair<std::string, std::string>> toggles;
  for (auto& f : found)
    if (f.first == "toggle") toggles.push_back(f);
  EXPECT_EQ(toggles, (std::vector<std::pair<std::string, std::string>>{{"toggle", "checked"}, {"toggle", "clear"}}));
  bool named = false;
  for (auto& f : found) named |= f.first == "乙";
  EXPECT_TRUE(named) << "the row text is readable";
  d.Hide();
}

// Where GTK puts the focus, a screen reader hears each choice's label and
// current value (also after a new pick), and each check cell its row.
TEST_F(OptionDialogs, ChoicesAndCheckCellsAreReadByWhatTheyShow) {
  std::vector<json> rows = {{{"title", "甲"}}, {{"title", "乙"}}};
  dl::BatchDownloadDialog d(nullptr, rows, nullptr, dialogs);
  d.Show();
  pump(100);
  struct Case {
    wxChoice* choice;
    std::string at_open, after_pick;
  };
  const Case cases[] = {{d.video_choice(), "视频质量 720P 高清", "视频质量 360P 流畅"},
                        {d.audio_choice(), "音频质量 192K 高品质", "音频质量 64K 标准"}};
  for (const auto& c : cases) {
    EXPECT_EQ(vorlent::ui::to_utf8(vorlent::platform::focus_accessible_name(c.choice)), c.at_open);
    // SetSelection() sends no selection event, so the name has to follow the control's current
    // value and not rely on a handler.
    c.choice->SetSelection(0);
    EXPECT_EQ(vorlent::ui::to_utf8(vorlent::platform::focus_accessible_name(c.choice)), c.after_pick);
  }
  GtkWidget* widget = static_cast<GtkWidget*>(d.list()->GetHandle());
  if (GTK_IS_BIN(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  ASSERT_TRUE(GTK_IS_TREE_VIEW(widget));
  AtkObject* table = gtk_widget_get_accessible(widget);
  std::vector<std::string> check_cells;
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < atk_table_get_n_columns(ATK_TABLE(table)); ++col) {
      // May be null where there is no cell; otherwise it is a new reference, released at the end
      // of the round.
      AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), r, col);
      bool toggles = false;
      if (cell && ATK_IS_ACTION(cell))
        for (int k = 0; k < atk_action_get_n_actions(ATK_ACTION(cell)); ++k)
          toggles |= std::string(atk_action_get_name(ATK_ACTION(cell), k) ?: "") == "toggle";
      if (toggles) check_cells.push_back(atk_object_get_name(cell) ?: "");
      if (cell) g_object_unref(cell);
    }
  // Exactly one check cell for each row, in row order, named by the row's title.
  EXPECT_EQ(check_cells, (std::vector<std::string>{"甲", "乙"}));
  d.Hide();
}

}  // namespace
