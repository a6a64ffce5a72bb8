// What a user hears when a list is replaced under the focus, through the real
// Orca and speech-dispatcher: the row the new list lands on is read whole,
// also where it is the row the focus was on before.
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

// Each list is read by what it shows, as its status says it: a reload, the
// parts opened from a row, and the list Backspace brings back, whose title
// is the one it had.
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
    const char* title;  // what the list is read by (as the speech has its colons)
  };
  const Step steps[] = {
      {"F5 reloads the home list", GDK_KEY_F5, "home", "首页已加载:3 条"},
      {"Enter opens the parts", GDK_KEY_Return, "multipart_selection", "多P视频选择 - 第1批1 (3 个分级)"},
      {"Backspace brings the home list back", GDK_KEY_BackSpace, "home", "首页已加载:3 条"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(orca.wait_quiet());
    const double t = orca.now();
    orca.type(s.key);
    ASSERT_TRUE(pump_until([&] { return shell().mode == s.mode && !shell().loading && shell().list->row_count() > 0; },
                           OrcaSession::kWaitMs));
    EXPECT_TRUE(orca.wait_heard(kOrca, s.title, t));
    EXPECT_TRUE(orca.wait_heard(kOrca, "table", t));
  }
}

}  // namespace
}  // namespace vorlent::testing
