// The form's submissions page against the fake creator host: paging by the
// cursor, rows and their colours, refresh during a load, and Enter.
#include <wx/notebook.h>

#include "upload/ui/submissions_page.h"
#include "upload/ui/video_upload_dialog.h"
#include "upload_window.h"

using namespace vorlent;
using namespace vorlent::testing;
using service::Json;
using ui::to_utf8;

namespace {

// One item of the list reply, with values derived from i so that a row can be recognised: entry(3)
// has the id BV1xx411c003, the title 稿件3 and 30 views.
Json entry(int i, int state = 0) {
  char bvid[16];
  std::snprintf(bvid, sizeof bvid, "BV1xx411c%03d", i);
  return {{"Archive", {{"bvid", bvid}, {"title", "稿件" + std::to_string(i)}, {"stat", {{"view", i * 10}}},
                       {"ctime", 1700000000 + i}}},
          {"state", state}};
}

// The total is given apart from the number of entries, so a reply can promise more than it holds:
// page_of(0, 20, 25) has entries 0 to 19 and leaves five to load.
Json page_of(int first, int count, int total) {
  Json audits = Json::array();
  for (int i = first; i < first + count; ++i) audits.push_back(entry(i));
  return {{"arc_audits", audits}, {"page", {{"count", total}, {"pn", 1}, {"ps", 20}}}};
}

// Opens the upload form on its submissions tab. The fake reply for the list must be set before
// open(), which pumps events and so lets the first load start.
struct Page : UploadWindow {
  upload::VideoUploadDialog* dlg = nullptr;
  upload::SubmissionsPage* page = nullptr;
  void open() {
    dlg = new upload::VideoUploadDialog(nullptr, context());
    page = dlg->status_page();
    dlg->notebook()->SetSelection(1);
    dlg->Show();
    pump(50);
    focus_toplevel(dlg);
  }
  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(50);
    UploadWindow::TearDown();
  }
  // The columns are id, title, state, views and time, from 0 to 4.
  std::string cell(int row, int col) { return to_utf8(page->list()->GetTextValue(row, col)); }
  // Counts the list requests so far; the tests use it to show that a load was or was not started.
  size_t asks() { return fake.requests_to("/x/web/archives").size(); }
  void key(unsigned k) {
    press_key(dlg, k);
    pump(40);
  }
};

}  // namespace

TEST_F(Page, CursorNearTheEndLoadsTheNextPageUntilTheTotal) {
  fake.on("GET", kCreatorHost, "/x/web/archives", [](const LoggedRequest& r) {
    int pn = std::stoi(r.param("pn"));
    return Reply::envelope(0, pn == 1 ? page_of(0, 20, 25) : page_of(20, 5, 25));
  });
  open();
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 20 && !page->is_loading(); }));
  EXPECT_EQ(cell(0, 0), "BV1xx411c000");
  EXPECT_EQ(cell(3, 1), "稿件3");
  EXPECT_EQ(cell(3, 3), "30");
  EXPECT_EQ(fake.requests_to("/x/web/archives")[0].param("ps"), "20");
  page->list()->SetFocus();
  pump(30);
  // Sixteen presses reach row 16 at most, still too far from the end of 20 rows to load. The next
  // three can reach the last row, 19, and stop as soon as a second request is seen.
  for (int i = 0; i < 16; ++i) key(GDK_KEY_Down);
  EXPECT_EQ(asks(), 1u) << "row " << page->list()->GetSelectedRow();
  for (int i = 0; i < 3 && asks() == 1; ++i) key(GDK_KEY_Down);
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 25; }));
  EXPECT_EQ(fake.requests_to("/x/web/archives").back().param("pn"), "2");
  EXPECT_FALSE(page->has_more());
  for (int i = 0; i < 8; ++i) key(GDK_KEY_Down);
  pump(100);
  EXPECT_EQ(asks(), 2u) << "the total is reached";
}

// An entry without an Archive gives no row but counts towards the total. With 20 entries, 19 rows
// and a total of 20, comparing rows with the total would wrongly ask for another page.
TEST_F(Page, FullFirstPageLoadsNoMore) {
  Json data = page_of(0, 20, 21);
  data["arc_audits"][5] = {{"state", 0}};  // no Archive: no row, but it counts
  data["page"]["count"] = 20;
  fake.on("GET", kCreatorHost, "/x/web/archives", Reply::envelope(0, data));
  open();
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 19 && !page->is_loading(); }));
  EXPECT_FALSE(page->has_more());
  // Asks directly with the last row's index, 18, so the result does not hang on how keys move the
  // cursor.
  page->load_more_if_near_end(18);
  pump(100);
  EXPECT_EQ(asks(), 1u);
}

// Three states have a colour of their own; 1 keeps the default look, and the unlisted 7 falls back
// to a text that shows its number.
TEST_F(Page, StatesTheirTextsAndColours) {
  Json audits = Json::array({entry(0, 0), entry(1, -2), entry(2, -100), entry(3, 1), entry(4, 7)});
  fake.on("GET", kCreatorHost, "/x/web/archives", Reply::envelope(0, {{"arc_audits", audits}, {"page", {{"count", 5}}}}));
  open();
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 5; }));
  struct Expect {
    const char* text;
    bool coloured;
    wxColour colour;
  } expect[] = {{"开放浏览", true, wxColour(0, 128, 0)},
                {"被打回", true, wxColour(255, 128, 0)},
                {"用户删除", true, wxColour(128, 128, 128)},
                {"橙色通过", false, wxColour()},
                {"未知状态(7)", false, wxColour()}};
  auto* model = page->list()->GetModel();
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(cell(row, 2), expect[row].text) << row;
    wxDataViewItemAttr attr;
    // A false result means the cell has no attributes, so the colour is compared only where one is
    // expected.
    bool has = model->GetAttr(page->list()->RowToItem(row), 2, attr);
    EXPECT_EQ(has, expect[row].coloured) << row;
    if (expect[row].coloured) {
      EXPECT_EQ(attr.GetColour(), expect[row].colour) << row;
    }
  }
  // Only the length is checked, as the text of a time can vary with the time zone; 16 characters
  // fit YYYY-MM-DD HH:MM.
  EXPECT_EQ(cell(0, 4).size(), 16u);
}

// The three replies are served in order. The first takes 600 ms, so the first click falls inside
// that load; had it started a request, the count would be 2 and the second reply would be used up.
TEST_F(Page, RefreshWhileLoadingDoesNothingAndAFailureIsShown) {
  fake.on("GET", kCreatorHost, "/x/web/archives",
          std::vector<Reply>{Reply::envelope(0, page_of(0, 3, 3)).after(std::chrono::milliseconds(600)),
                             Reply::envelope(0, page_of(10, 2, 2)), Reply::envelope(-101, nullptr, "账号未登录")});
  open();
  ASSERT_TRUE(pump_until([&] { return page->is_loading(); }));
  click(page->refresh_button());
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 3 && !page->is_loading(); }));
  EXPECT_EQ(asks(), 1u);
  click(page->refresh_button());
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 2 && !page->is_loading(); }));
  EXPECT_EQ(cell(0, 0), "BV1xx411c010") << "rows replaced";
  click(page->refresh_button());
  ASSERT_TRUE(pump_until([&] { return !dialogs->boxes.empty(); }));
  EXPECT_EQ(dialogs->boxes.back().text, "加载投稿列表失败: 获取投稿列表失败: 账号未登录");
  EXPECT_EQ(dialogs->boxes.back().title, "错误");
  EXPECT_EQ(page->row_count(), 2) << "a failed load leaves the rows";
  EXPECT_FALSE(page->is_loading());
}

TEST_F(Page, EnterOpensOnlyWellFormedIds) {
  Json audits = Json::array({entry(0), entry(1)});
  // The slashes and dots would change the path of the address built from the id, so Enter on this
  // row must open nothing.
  audits[1]["Archive"]["bvid"] = "BV1/../evil";
  fake.on("GET", kCreatorHost, "/x/web/archives", Reply::envelope(0, {{"arc_audits", audits}, {"page", {{"count", 2}}}}));
  open();
  ASSERT_TRUE(pump_until([&] { return page->row_count() == 2; }));
  page->list()->SetFocus();
  pump(30);
  key(GDK_KEY_Down);
  // Focusing the list may already have selected row 0, in which case Down went on to row 1; this
  // brings the cursor back.
  if (page->list()->GetSelectedRow() != 0) key(GDK_KEY_Up);
  key(GDK_KEY_Return);
  EXPECT_EQ(browser, (std::vector<std::string>{"https://www.bilibili.com/video/BV1xx411c000"}));
  key(GDK_KEY_Down);
  key(GDK_KEY_Return);
  // Still the one address from row 0: Enter on the second row added none.
  EXPECT_EQ(browser.size(), 1u);
}
