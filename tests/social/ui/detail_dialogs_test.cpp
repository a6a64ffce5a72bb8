// The detail dialogs and the folder dialogs, shown modally in the real
// window and driven by keys from inside their own loops.
#include "menu_window.h"

#include <gtk/gtk.h>
#include <wx/dataview.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "lists/ui/lists_feature.h"
#include "platform/ui/list_cursor.h"
#include "social/ui/bangumi_episode_dialog.h"
#include "social/ui/detail_dialogs.h"
#include "social/ui/favorite_folder_create_dialog.h"
#include "social/ui/favorite_folder_dialog.h"
#include "social/ui/opus_detail_dialog.h"
#include "social/ui/video_info_dialog.h"

using namespace vorlent;
using namespace vorlent::testing;

namespace {

std::string cell_of(wxDataViewListCtrl* list, int row, int col) {
  return app::to_utf8(list->GetTextValue(static_cast<unsigned>(row), static_cast<unsigned>(col)));
}

// The dialog's button `id`, pressed.
void click(wxDialog* d, int id) {
  wxWindow* button = d->FindWindow(id);
  ASSERT_TRUE(button);
  // The event goes straight to the button's handler and, being a command event, climbs to the
  // dialog when the button leaves it unhandled. ProcessEvent returns only after the handlers have
  // run; the pump then serves what they queued.
  wxCommandEvent ev(wxEVT_BUTTON, id);
  ev.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(ev);
  pump(50);
}

// A dialog a test failed to end must not hang the run.
void end_if_open(wxDialog* d) {
  // EndModal is valid only on a modal dialog, and the test's own key or click may already have
  // ended this one.
  if (d->IsModal()) d->EndModal(wxID_CANCEL);
}

const char* kListAll = "/x/v3/fav/folder/created/list-all";

// The row GTK tells a screen reader has the focus; -1 when none.
int reader_row(wxDataViewListCtrl* list) {
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(list->GtkGetTreeView()), &path, nullptr);
  if (!path) return -1;
  // In a flat list the path holds one index, the row. GTK hands the caller a path of its own, so
  // the index is read before the path is freed.
  int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

}  // namespace

TEST_F(SocialWindow, VideoInfoOpensFromTheRowAndEscCloses) {
  // The publish time expected below, 09:40:55, is in UTC, so the zone is fixed before the dialog
  // formats it; tzset makes the C library take up the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  // 3725 seconds is 62 * 60 + 5, expected below as 62分5秒: the minutes run past 59 instead of
  // turning into hours.
  view["data"]["duration"] = 3725;
  view["data"]["copyright"] = 2;
  fake.get("/x/web-interface/view", Reply::json(view));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "t"}, {"bvid", "BV117411r7R1"}}});
  std::string text, title;
  // The timer must be armed before the call that opens the dialog, and what it reads is copied out
  // to be checked after the dialog has gone.
  when_modal<social::VideoInfoDialog>([&](social::VideoInfoDialog* d) {
    text = app::to_utf8(d->text_field()->GetValue());
    title = app::to_utf8(d->GetTitle());
    press_key(d, GDK_KEY_Escape);
  });
  social().on_view_info(0);
  ASSERT_TRUE(pump_until([&] { return !text.empty(); }));
  pump(100);
  EXPECT_EQ(title, "视频详细信息");
  EXPECT_NE(text.find("时长: 62分5秒\n"), std::string::npos);
  EXPECT_NE(text.find("类型: 转载\n"), std::string::npos);
  EXPECT_NE(text.find("播放: 2,404,179\n"), std::string::npos);
  EXPECT_NE(text.find("发布时间: 2020-01-30 09:40:55\n"), std::string::npos);
  EXPECT_TRUE(dialogs->boxes.empty());

  // Neither id: no request.
  show_rows("home", {{{"title", "无编号"}}});
  social().on_view_info(0);
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"错误: 无法获取视频ID"}));
}

TEST_F(SocialWindow, EpisodeChooserRowsInfoAndChoice) {
  ASSERT_TRUE(open(false));
  const Json episodes = Json::array({{{"title", "1"}, {"long_title", "出发"}, {"ep_id", 11}, {"cid", 21}},
                                     {{"title", "2"}, {"long_title", "归来"}, {"badge", "会员"}, {"ep_id", 12}}});
  auto& port = social().detail_dialogs();
  std::vector<std::string> rows;
  std::string info, title;
  when_modal<social::BangumiEpisodeDialog>([&](social::BangumiEpisodeDialog* d) {
    info = app::to_utf8(d->info_line());
    title = app::to_utf8(d->GetTitle());
    for (int i = 0; i < d->list()->GetItemCount(); ++i) rows.push_back(cell_of(d->list(), i, 0));
    EXPECT_EQ(d->list()->GetSelectedRow(), 0);
    // Row 0 starts selected, so one Down moves to row 1 and Enter must return the episode with
    // ep_id 12.
    press_key(d, GDK_KEY_Down);
    press_key(d, GDK_KEY_Return);
  });
  auto chosen = port.choose_bangumi_episode(frame, "某番", episodes, {{"rating", {{"score", 8}}}});
  EXPECT_EQ(title, "选择集数 - 某番");
  EXPECT_EQ(info, "共 2 集 | 评分: 8.0");
  EXPECT_EQ(rows, (std::vector<std::string>{"1 - 出发", "2 - 归来 [会员]"}));
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)["ep_id"], 12);

  // OK with no row: a null choice. Esc: nothing.
  when_modal<social::BangumiEpisodeDialog>([&](social::BangumiEpisodeDialog* d) {
    info = app::to_utf8(d->info_line());
    d->list()->UnselectAll();
    press_key(d, GDK_KEY_p, kAlt);
  });
  // A score of 0 counts as no rating and drops that whole part of the info line, where 8 gave "评分:
  // 8.0".
  chosen = port.choose_bangumi_episode(frame, "某番", episodes, {{"rating", {{"score", 0}}}});
  EXPECT_EQ(info, "共 2 集");
  // Emptiness has two levels: an optional holding null means OK without a row, an empty optional
  // means the dialog was cancelled. A caller must test the optional before reading the value.
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(chosen->is_null());
  when_modal<social::BangumiEpisodeDialog>([&](social::BangumiEpisodeDialog* d) { press_key(d, GDK_KEY_Escape); });
  EXPECT_FALSE(port.choose_bangumi_episode(frame, "某番", episodes, Json::object()));
}

TEST_F(SocialWindow, PicturePostListsCopiesAndOpensOnlyWebLinks) {
  ASSERT_TRUE(open(false));
  // With a width of 0 the second picture is listed without a size, though its height is 5, and its
  // file: link must not reach the browser.
  const Json pics = Json::array({{{"url", "https://i0.hdslb.com/bfs/a.jpg"}, {"width", 1080}, {"height", 720}},
                                 {{"url", "file:///etc/passwd"}, {"width", 0}, {"height", 5}}});
  std::vector<std::string> rows;
  bool has_text = true;
  when_modal<social::OpusDetailDialog>([&](social::OpusDetailDialog* d) {
    has_text = d->text_field() != nullptr;
    for (int i = 0; i < d->list()->GetItemCount(); ++i) rows.push_back(cell_of(d->list(), i, 0));
    // Copy and open both act on the current row, still row 0 here; the second open, after the
    // cursor moves to row 1, must add no URL and no box.
    d->copy_selected();
    d->open_selected();
    platform::set_list_cursor(d->list(), 1);
    d->open_selected();
    press_key(d, GDK_KEY_Escape);
  });
  social().detail_dialogs().show_opus_detail(frame, "作者甲", "", pics);
  // An empty text leaves the dialog without a text field, and an empty picture array leaves it
  // without a list, so both accessors can return null.
  EXPECT_FALSE(has_text);
  EXPECT_EQ(rows, (std::vector<std::string>{"图片 1 (1080x720)", "图片 2"}));
  EXPECT_EQ(clipboard_text(), "https://i0.hdslb.com/bfs/a.jpg");
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"成功: 已复制图片URL到剪贴板"}));
  EXPECT_EQ(browser_urls, (std::vector<std::string>{"https://i0.hdslb.com/bfs/a.jpg"}));

  // Text without pictures: no list.
  bool has_list = true;
  std::string text;
  when_modal<social::OpusDetailDialog>([&](social::OpusDetailDialog* d) {
    has_list = d->list() != nullptr;
    text = app::to_utf8(d->text_field()->GetValue());
    press_key(d, GDK_KEY_Escape);
  });
  social().detail_dialogs().show_opus_detail(frame, "作者甲", "只有字", Json::array());
  EXPECT_FALSE(has_list);
  EXPECT_EQ(text, "只有字");
}

TEST_F(SocialWindow, FolderChooserListsCreatesAndFavourites) {
  setenv("TZ", "UTC", 1);
  tzset();
  log_in();
  fake.get(kListAll, Reply::sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json"));
  fake.post("/x/v3/fav/folder/add", Reply::envelope(0, {{"id", 55}, {"title", "新夹"}}));
  fake.post("/x/v3/fav/resource/deal", Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "a"}, {"aid", 170001}}});

  std::vector<std::string> first_row, second_row;
  std::vector<std::string> boxes_in_chooser;
  // Starts at a value the final check rejects, so a callback that quits early cannot pass for an
  // empty selection.
  int selected_after_create = 5;
  std::string form_label;
  when_modal<social::FavoriteFolderDialog>([&](social::FavoriteFolderDialog* d) {
    // The cells are read only once the first fill is done; on a timeout the dialog is ended, so
    // that its loop does not hold up the run and the checks after it fail instead.
    if (!pump_until([&] { return d->fills >= 1; })) return end_if_open(d);
    first_row = {cell_of(d->list(), 0, 0), cell_of(d->list(), 0, 1), cell_of(d->list(), 0, 2), cell_of(d->list(), 0, 3)};
    second_row = {cell_of(d->list(), 1, 2)};
    // OK with nothing selected keeps the chooser open.
    click(d, wxID_OK);
    EXPECT_TRUE(d->IsModal());
    // The form: blanks only are refused, then a name is taken.
    when_modal<social::FavoriteFolderCreateDialog>([&](social::FavoriteFolderCreateDialog* f) {
      form_label = app::to_utf8(f->name_label());
      f->name_field()->ChangeValue(app::u8(" "));
      click(f, wxID_OK);
      EXPECT_TRUE(f->IsModal());
      f->name_field()->ChangeValue(app::u8("  新夹 "));
      f->description_field()->ChangeValue(app::u8(" 说明 "));
      click(f, wxID_OK);
      end_if_open(f);
    });
    d->on_create_folder();
    // Creating a folder fetches the list again, and the second fill marks the end of that reload.
    // Moving the cursor earlier would act on rows about to be replaced.
    if (!pump_until([&] { return d->fills >= 2; })) return end_if_open(d);
    selected_after_create = d->list()->GetSelectedRow();
    platform::set_list_cursor(d->list(), 1);
    press_key(d, GDK_KEY_Return);
    end_if_open(d);
  });
  social().on_favorite_video(0);
  // The four boxes are the missing choice, the blank name, the created folder and the saved
  // favourite. Waiting for the request as well keeps the [0] below from indexing an empty list.
  bool done = pump_until([&] { return fake.count("/x/v3/fav/resource/deal") == 1 && dialogs->boxes.size() >= 4; });
  ASSERT_TRUE(done);
  pump(50);
  EXPECT_EQ(first_row, (std::vector<std::string>{"默认收藏夹", "85", "公开", ""}));
  EXPECT_EQ(second_row, (std::vector<std::string>{"私密"}));
  EXPECT_EQ(form_label, "收藏夹名称:");
  EXPECT_EQ(selected_after_create, -1);
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"提示: 请选择一个收藏夹", "错误: 收藏夹名称不能为空",
                                                     "成功: 成功创建收藏夹: 新夹",
                                                     "收藏成功: 已成功收藏到「放假君的鬼畜私房歌」"}));
  auto add = fake.requests_to("/x/v3/fav/folder/add");
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(add[0].param("title"), "新夹");
  EXPECT_EQ(add[0].param("intro"), "说明");
  EXPECT_EQ(fake.count(kListAll), 2u);
  EXPECT_EQ(fake.requests_to("/x/v3/fav/resource/deal")[0].param("add_media_ids"), "936347621");

  // Cancel sends nothing.
  fake.clear_log();
  when_modal<social::FavoriteFolderDialog>([&](social::FavoriteFolderDialog* d) { press_key(d, GDK_KEY_Escape); });
  social().on_favorite_video(0);
  // Nothing signals a request that was not sent, so a fixed wait gives a stray one time to show up
  // in the log.
  pump(150);
  EXPECT_EQ(fake.count("/x/v3/fav/resource/deal"), 0u);
}

// Ctrl+E, Down, Enter: the chooser fills with nothing selected and no row
// focused, where Enter is answered by the box; the first Down reaches the
// first folder, and Enter favourites into the folder the reader was on.
TEST_F(SocialWindow, FolderChooserFirstDownAndEnterUseTheFocusedFolder) {
  log_in();
  fake.get(kListAll, Reply::sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json"));
  fake.post("/x/v3/fav/resource/deal", Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  show_rows("home", {{{"title", "a"}, {"aid", 170001}}});
  put_cursor(0);

  // -2 is neither a row nor the -1 that means none, so a probe the callback never reached fails
  // its check.
  int focused_on_fill = -2, selected_on_fill = -2, focused_at_enter = -2, selected_at_enter = -2;
  when_modal<social::FavoriteFolderDialog>([&](social::FavoriteFolderDialog* d) {
    if (!pump_until([&] { return d->fills >= 1 && d->list()->GetItemCount() > 0; })) return end_if_open(d);
    focused_on_fill = reader_row(d->list());
    selected_on_fill = d->list()->GetSelectedRow();
    press_key(d, GDK_KEY_Return);
    pump_until([&] { return !dialogs->boxes.empty(); });
    press_key(d, GDK_KEY_Down);
    pump_until([&] { return d->list()->GetSelectedRow() != wxNOT_FOUND; });
    // Both are read before Enter, which ends the dialog. GTK's cursor and the selection are
    // separate states, and here they must agree on row 0.
    focused_at_enter = reader_row(d->list());
    selected_at_enter = d->list()->GetSelectedRow();
    press_key(d, GDK_KEY_Return);
    end_if_open(d);
  });
  key(GDK_KEY_e, kCtrl);
  ASSERT_TRUE(pump_until([&] { return fake.count("/x/v3/fav/resource/deal") == 1 && dialogs->boxes.size() >= 2; }));
  EXPECT_EQ(focused_on_fill, -1) << "no row may read as focused while none is selected";
  EXPECT_EQ(selected_on_fill, -1);
  EXPECT_EQ(focused_at_enter, 0);
  EXPECT_EQ(selected_at_enter, 0);
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"提示: 请选择一个收藏夹", "收藏成功: 已成功收藏到「默认收藏夹」"}));
  EXPECT_EQ(fake.requests_to("/x/v3/fav/resource/deal")[0].param("add_media_ids"), "44233921");
}

TEST_F(SocialWindow, RenamingAFolderFromTheFolderList) {
  log_in();
  fake.get(kListAll, Reply::sample("api.bilibili.com/x/v3/fav/folder/created/list-all.json"));
  fake.post("/x/v3/fav/folder/edit", Reply::envelope(0, Json::object()));
  ASSERT_TRUE(open(false));
  frame->lists().on_view_favorites();
  ASSERT_TRUE(wait_rows(5));
  // The log is emptied so that a count of 1 later stands for the reload after the rename, not for
  // this first load.
  fake.clear_log();
  std::string label, selection;
  when_modal<social::FavoriteFolderCreateDialog>([&](social::FavoriteFolderCreateDialog* f) {
    label = app::to_utf8(f->name_label());
    // The old name comes up wholly selected, so typing replaces it; ChangeValue below sets the
    // text without sending a text event.
    selection = app::to_utf8(f->name_field()->GetStringSelection());
    f->name_field()->ChangeValue(app::u8("改名"));
    click(f, wxID_OK);
    end_if_open(f);
  });
  put_cursor(1);
  key(GDK_KEY_F2);
  bool done = pump_until([&] { return fake.count(kListAll) == 1 && !shell().loading; });
  ASSERT_TRUE(done);
  EXPECT_EQ(label, "新名称:");
  EXPECT_EQ(selection, "放假君的鬼畜私房歌");
  auto edit = fake.requests_to("/x/v3/fav/folder/edit");
  ASSERT_EQ(edit.size(), 1u);
  EXPECT_EQ(edit[0].param("media_id"), "936347621");
  EXPECT_EQ(edit[0].param("title"), "改名");
  // A rename leaves the intro out of the request altogether, rather than sending a blank one.
  EXPECT_FALSE(edit[0].has_param("intro"));
  EXPECT_EQ(boxes_since(), (std::vector<std::string>{"成功: 成功修改收藏夹:\n名称: 放假君的鬼畜私房歌 -> 改名"}));
}
