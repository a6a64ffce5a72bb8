// What a user hears when a list is replaced under the focus, through the real
// Orca and speech-dispatcher: the row the new list lands on is read whole,
// also where it is the row the focus was on before.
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

// Each list is read by its short title, never by the status its rows came
// with: a reload, the parts opened from a row, and the list Backspace brings
// back.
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
    const char* title;  // what the list is read by, after its label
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
    // The label, the title and Orca's pause after it: the title alone.
    EXPECT_TRUE(orca.wait_heard(kOrca, std::string("项目(x): ") + s.title + ".", t));
    EXPECT_TRUE(orca.wait_heard(kOrca, "table", t));
  }
}

// A key that opens a list is answered by Orca with the list's label and
// name, the table's size, then the focused row. The name is the list's
// short title: at a real voice's pace it holds the row back at most 2 s
// (the status lines it replaced held it 3.6-16 s); the rest of the wait,
// from the key to the row's first word, is Orca's own answer time and
// words. In the demo's data: Enter on the video of several parts, the live
// menu (Ctrl+L), and Enter on its recommended rooms.
TEST_F(HeardLists, AListsNameHoldsItsFocusedRowBackAtMostTwoSeconds) {
  demo::load_data_set(fake, nullptr);
  const double opened = orca.now();
  ASSERT_TRUE(open());
  ASSERT_TRUE(pump_until([&] { return shell().list->row_count() > 0 && !shell().loading; }, OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_begun(kOrca, "", opened, 3 * OrcaSession::kWaitMs));
  ASSERT_TRUE(orca.wait_quiet());
  orca.speak_at_real_pace();

  const std::string label = "项目(x): ";
  struct Step {
    const char* name;
    unsigned key;
    int mods;
    const char* mode;   // the list landed on
    const char* title;  // its name
  };
  const Step steps[] = {
      {"Enter on the video of several parts", GDK_KEY_Return, kNone, "multipart_selection", "多P视频选择"},
      {"Ctrl+L opens the live menu", GDK_KEY_l, kCtrl, "live_menu", "直播菜单"},
      {"Enter on its recommended rooms", GDK_KEY_Return, kNone, "live", "推荐直播"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    orca.type(s.key, s.mods);
    ASSERT_TRUE(pump_until([&] { return shell().mode == s.mode && !shell().loading && shell().list->row_count() > 0; },
                           OrcaSession::kWaitMs));
    const std::string first_cell = cell(shell().list->selected_index(), 0);
    const double row = orca.orca_began(first_cell, t);
    ASSERT_GE(row, 0) << orca.report(t);
    ASSERT_TRUE(orca.wait_heard(kOrca, first_cell, t));
    // What the row waited behind, after the key's echo: the list, read
    // whole, and the table's size.
    std::vector<Utterance> ahead;
    for (const Utterance& u : orca.heard(t)) {
      if (u.speaker != kOrca || u.begin >= row) continue;
      if (u.text.rfind(label, 0) == 0 && u.whole()) ahead.clear();
      ahead.push_back(u);
    }
    ASSERT_EQ(ahead.size(), 2u) << orca.report(t);
    const Utterance& list = ahead[0];
    ASSERT_EQ(list.text.rfind(label, 0), 0u) << orca.report(t);
    EXPECT_NE(list.text.find(s.title), std::string::npos) << orca.report(t);
    EXPECT_EQ(ahead[1].text.rfind("table with", 0), 0u) << orca.report(t);
    const double name_s = list.end - list.begin - OrcaSession::seconds_at_real_pace(label);
    EXPECT_LE(name_s, 2.0) << "the row's first word came " << row - t << " s after the key\n" << orca.report(t);
  }
}

}  // namespace
}  // namespace vorlent::testing
