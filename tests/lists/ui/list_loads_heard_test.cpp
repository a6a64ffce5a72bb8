// What a user hears when a list is replaced under the focus, through the real
// Orca and speech-dispatcher: the row the new list lands on is read first and
// whole, also where it is the row the focus was on before, and then the
// list's title.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo_data.h"
#include "support/heard_window.h"

namespace vorlent::testing {
namespace {

using HeardLists = HeardWindow;

// Enter on the home list's first row opens the video's parts on their first
// row; Backspace brings the home list back onto its first row. Each landing
// is read as the new row it is, its last cell too.
TEST_F(HeardLists, ALoadOntoTheFocusedRowIsReadWhole) {
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  view["data"]["rights"]["is_stein_gate"] = 0;
  fake.get("/x/web-interface/view", Reply::json(view));
  Json parts = Json::array();
  const char* names[] = {"宣传短片", "正片", "花絮", "彩蛋"};
  for (int i = 0; i < 4; ++i)
    parts.push_back({{"cid", 11 + i}, {"page", i + 1}, {"part", names[i]}, {"duration", 65 + i}});
  fake.get("/x/player/pagelist", Reply::envelope(0, parts));
  open_home();
  ASSERT_EQ(shell().list->selected_index(), 0);

  struct Step {
    const char* name;
    unsigned key;
    const char* mode;   // the list landed on
    const char* first;  // its first cell on row 0
    const char* last;   // its last cell on row 0
  };
  const Step steps[] = {
      {"Enter opens the parts", GDK_KEY_Return, "multipart_selection", "P1 宣传短片", "1分05秒"},
      {"Backspace returns to the home list", GDK_KEY_BackSpace, "home", "第1批1", "3:05"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    orca.type(s.key);
    ASSERT_TRUE(pump_until([&] { return shell().mode == s.mode && !shell().loading; }, OrcaSession::kWaitMs));
    ASSERT_EQ(shell().list->selected_index(), 0);
    EXPECT_TRUE(orca.wait_heard(kOrca, s.first, t));
    EXPECT_TRUE(orca.wait_heard(kOrca, s.last, t));
  }
}

// The texts Orca reads of row `row`, cell by cell.
std::vector<std::string> row_cells(ListWindow& w, int row) {
  std::vector<std::string> cells;
  for (int c = 0; c < w.shell().list->column_count(); ++c)
    if (std::string text = w.cell(row, c); !text.empty()) cells.push_back(text);
  return cells;
}

// Each list is read by its short title, after the row the focus lands on
// and never by the status its rows came with: a reload, the parts opened
// from a row, and the list Backspace brings back. Entering the list from
// elsewhere reads the title with the list's label, before the row, once.
TEST_F(HeardLists, EachListIsReadByItsTitle) {
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  view["data"]["rights"]["is_stein_gate"] = 0;
  fake.get("/x/web-interface/view", Reply::json(view));
  Json parts = Json::array();
  for (int i = 0; i < 3; ++i)
    parts.push_back({{"cid", 11 + i}, {"page", i + 1}, {"part", "分段" + std::to_string(i)}, {"duration", 65}});
  fake.get("/x/player/pagelist", Reply::envelope(0, parts));
  open_home();

  struct Step {
    const char* name;
    unsigned key;
    const char* mode;   // the list landed on
    const char* title;  // what the list is read by
  };
  const Step steps[] = {
      {"F5 reloads the home list", GDK_KEY_F5, "home", "首页"},
      {"Enter opens the parts", GDK_KEY_Return, "multipart_selection", "多P视频选择"},
      {"Backspace brings the home list back", GDK_KEY_BackSpace, "home", "首页"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    orca.type(s.key);
    ASSERT_TRUE(pump_until([&] { return shell().mode == s.mode && !shell().loading && shell().list->row_count() > 0; },
                           OrcaSession::kWaitMs));
    const std::string status_line = status();
    const std::vector<std::string> cells = row_cells(*this, shell().list->selected_index());
    ASSERT_FALSE(cells.empty());
    EXPECT_TRUE(orca.heard_in_full_after(kOrca, std::string(s.title) + ".", cells.back(), t));
    ASSERT_TRUE(orca.wait_quiet());
    for (const Utterance& u : orca.heard(t)) {
      if (u.speaker != kOrca) continue;
      EXPECT_EQ(u.text.find("项目(x)"), std::string::npos) << "the label, before the row\n" << orca.report(t);
      EXPECT_EQ(u.text.find("table with"), std::string::npos) << "the list's size, before the row\n" << orca.report(t);
      if (status_line.size() > std::strlen(s.title)) {
        EXPECT_EQ(u.text.find(status_line), std::string::npos) << orca.report(t);
      }
    }
  }

  // Back into the list from the search box: Orca reads the label and the
  // title itself, before the row; the row does not say the title again.
  ASSERT_TRUE(orca.wait_quiet());
  orca.type(GDK_KEY_k, kAlt);
  ASSERT_TRUE(orca.wait_quiet());
  const double t = orca.now();
  orca.type(GDK_KEY_x, kAlt);
  const std::vector<std::string> cells = row_cells(*this, shell().list->selected_index());
  ASSERT_FALSE(cells.empty());
  EXPECT_TRUE(orca.wait_heard(kOrca, "项目(x): 首页.", t));
  EXPECT_TRUE(orca.heard_in_full_after(kOrca, cells.back(), "项目(x): 首页.", t));
  EXPECT_TRUE(orca.heard_times(kOrca, "首页.", 1, t));
}

// A key that fills the list anew is answered by the row the focus lands
// on, first and whole, and then by the list's short title, so that the
// user hears where they are without waiting for it. At a real voice's pace
// the row's first word comes at most 2 s after the key, less the time Orca
// takes to make the row's words once it has taken the row as the focus
// (its own, and slower on a busy machine): before the row, the list was
// read with its label, title and size, 4-5 s. In the demo's data: Enter on
// the video of several parts, the live menu (Ctrl+L), and Enter on its
// recommended rooms.
TEST_F(HeardLists, TheLandingRowIsHeardFirstWithinTwoSecondsThenTheListsTitle) {
  demo::load_data_set(fake, nullptr);
  const double opened = orca.now();
  ASSERT_TRUE(open());
  ASSERT_TRUE(pump_until([&] { return shell().list->row_count() > 0 && !shell().loading; }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", opened, 3 * OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  orca.speak_at_real_pace();

  struct Step {
    const char* name;
    unsigned key;
    int mods;
    const char* mode;   // the list landed on
    const char* title;  // its name
    std::vector<std::string> echo;  // Orca's echo of the key
  };
  const Step steps[] = {
      {"Enter on the video of several parts", GDK_KEY_Return, kNone, "multipart_selection", "多P视频选择", {"return"}},
      {"Ctrl+L opens the live menu", GDK_KEY_l, kCtrl, "live_menu", "直播菜单", {"left control", "l"}},
      {"Enter on its recommended rooms", GDK_KEY_Return, kNone, "live", "推荐直播", {"return"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    orca.type(s.key, s.mods);
    ASSERT_TRUE(pump_until([&] { return shell().mode == s.mode && !shell().loading && shell().list->row_count() > 0; },
                           OrcaSession::kWaitMs));
    const std::vector<std::string> cells = row_cells(*this, shell().list->selected_index());
    ASSERT_FALSE(cells.empty());
    const double row = orca.orca_began(cells[0], t);
    ASSERT_GE(row, 0) << orca.report(t);
    // The row whole, cell after cell, then the title.
    for (size_t c = 1; c < cells.size(); ++c)
      EXPECT_TRUE(orca.heard_in_full_after(kOrca, cells[c], cells[c - 1], t));
    EXPECT_TRUE(orca.heard_in_full_after(kOrca, std::string(s.title) + ".", cells.back(), t));
    // Nothing before the row but the key's own echo.
    for (const Utterance& u : orca.heard(t))
      if (u.begin < row && std::find(s.echo.begin(), s.echo.end(), u.text) == s.echo.end())
        ADD_FAILURE() << "before the row: \"" << u.text << "\"\n" << orca.report(t);
    // Orca's own part of the wait: making the row's words once it took the
    // row as the focus.
    const double taken = orca.orca_logged("Changing locusOfFocus", "to [table cell | " + cells[0], t);
    const double asked = orca.orca_asked(cells[0], t);
    ASSERT_GE(taken, 0) << orca.report(t);
    ASSERT_GE(asked, taken) << orca.report(t);
    EXPECT_LE(row - t - (asked - taken), 2.0)
        << "the row's first word came " << row - t << " s after the key; Orca took " << asked - taken
        << " s to make its words\n" << orca.report(t);
  }
}

}  // namespace
}  // namespace vorlent::testing
