// The upload form under Xvfb: files by drop and button, the title counter,
// the checks, the suggestions from the fake with the choice dialogs
// answered, the template, and the accessible names.
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "platform/ui/accessible_name.h"
#include "support/temp_home.h"
#include "upload/ui/video_upload_dialog.h"
#include "upload_window.h"

// The suggestion dialogs, answered as the user would.
template <>
class wxExpectModal<wxSingleChoiceDialog> : public wxExpectModalBase<wxSingleChoiceDialog> {
 public:
  // `pick` is the zero-based row to choose, not an id: with suggestions 171 and 17 in that order,
  // 1 picks 17.
  explicit wxExpectModal(int pick) : pick_(pick) {}

 protected:
  // Called in place of the dialog's modal loop, so nobody has to click. The row is set before
  // returning because the code that opened the dialog reads the selection once it sees wxID_OK.
  int OnInvoked(wxSingleChoiceDialog* dlg) const override {
    dlg->SetSelection(pick_);
    return wxID_OK;
  }
  int pick_;
};

template <>
class wxExpectModal<wxMultiChoiceDialog> : public wxExpectModalBase<wxMultiChoiceDialog> {
 public:
  // `ticks` are the rows left ticked on OK. `ticked_at_open` may be null; otherwise it is written
  // when the dialog opens, so it must outlive the expectation.
  explicit wxExpectModal(std::vector<int> ticks, wxArrayInt* ticked_at_open = nullptr)
      : ticks_(std::move(ticks)), at_open_(ticked_at_open) {}

 protected:
  int OnInvoked(wxMultiChoiceDialog* dlg) const override {
    // What the boxes show is read back as OK would read it.
    dlg->TransferDataFromWindow();
    // Must come before SetSelections below, which replaces the dialog's own ticks with the test's.
    if (at_open_) *at_open_ = dlg->GetSelections();
    wxArrayInt s;
    for (int t : ticks_) s.Add(t);
    dlg->SetSelections(s);
    // SetSelections changes only the boxes in the list. GetSelections answers from a stored copy
    // that this call refreshes; without it the caller would get the ticks the dialog opened with.
    dlg->TransferDataFromWindow();
    return wxID_OK;
  }
  std::vector<int> ticks_;
  wxArrayInt* at_open_;
};

using namespace vorlent;
using namespace vorlent::testing;
using ui::to_utf8;
using ui::u8;
using upload::VideoUploadDialog;

namespace {

// Fixture holding one form. Some tests also build further Forms by hand, to see a fresh dialog
// beside the first; those set `nested` before SetUp and must call SetUp and TearDown themselves,
// since the test framework does so only for the fixture it created.
struct Form : UploadWindow {
  VideoUploadDialog* dlg = nullptr;
  // The base comes first, and the reply is registered before any dialog exists: a request for the
  // archive list then finds an empty page with count 0.
  void SetUp() override {
    UploadWindow::SetUp();
    fake.on("GET", kCreatorHost, "/x/web/archives",
            Reply::envelope(0, {{"arc_audits", service::Json::array()}, {"page", {{"count", 0}}}}));
  }
  // Call once per Form: `dlg` keeps a single dialog, and TearDown destroys only that one. The
  // dialog is shown and events are pumped before focus is given, so key presses reach a window
  // that is already up.
  VideoUploadDialog* open() {
    dlg = new VideoUploadDialog(nullptr, context());
    dlg->Show();
    pump(100);
    focus_toplevel(dlg);
    return dlg;
  }
  // Destroy on a top-level window only queues the deletion, so events are pumped to let it happen
  // before the base takes down what the form was using. `dlg` is still null if open() was never
  // reached.
  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(50);
    UploadWindow::TearDown();
  }
  // Reads the name column as the list shows it, rather than video_files(), so a row order that
  // differs from the stored one would be noticed.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int i = 0; i < dlg->file_list()->GetItemCount(); ++i)
      out.push_back(to_utf8(dlg->file_list()->GetTextValue(static_cast<unsigned>(i), 1)));
    return out;
  }
  void key(unsigned keyval) {
    press_key(dlg, keyval);
    pump(60);
  }
  // Gives the form what get_upload_data() asks of an original work. The file goes in first because
  // adding it can fill an empty title, which the next line then replaces. The file chooser's
  // answer must be in place before on_select_cover() asks for it.
  void fill_everything() {
    dlg->add_video_file(file("v.mp4"));
    dlg->title_ctrl()->SetValue(u8("标题"));
    dlg->category_choice()->SetSelection(0);
    dlg->tag_ctrl()->SetValue(u8("a"));
    dialogs->file_answer = u8(file("c.png"));
    dlg->on_select_cover();
  }
};

}  // namespace

TEST_F(Form, DropsTakeRegularVideoFilesOnly) {
  open();
  std::string txt = file("a.txt"), png = file("b.png"), mp4 = file("c.mp4"), caps = file("D.MP4");
  std::filesystem::create_directories(dir / "folder.mp4");
  upload::VideoFileDropTarget target(dlg);
  // Calls the drop target directly, with no real drag. The result is true when the drop brought a
  // video, even if other paths in it were refused.
  auto drop = [&](std::vector<std::string> paths) {
    wxArrayString a;
    for (auto& p : paths) a.Add(u8(p));
    return target.OnDropFiles(0, 0, a);
  };
  EXPECT_FALSE(drop({txt, png}));
  // Asserted rather than expected, because the next lines index the first box.
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].text, upload::kNoVideoInDrop);
  EXPECT_EQ(dialogs->boxes[0].title, "提示");
  EXPECT_EQ(dialogs->boxes[0].parent, dlg);
  EXPECT_TRUE(dlg->video_files().empty());
  EXPECT_FALSE(drop({(dir / "folder.mp4").string()})) << "a folder is no video";

  // c.mp4 arrives three times, by two drops and by the button, yet is listed once. Rows keep the
  // order of first arrival, and the upper-case extension counts as video.
  EXPECT_TRUE(drop({mp4, txt}));
  EXPECT_TRUE(drop({caps, mp4}));
  dialogs->files_answer = {u8(mp4)};
  dlg->on_add_video();  // the same file by the button
  EXPECT_EQ(names(), (std::vector<std::string>{"c.mp4", "D.MP4"}));
  EXPECT_EQ(to_utf8(dlg->file_list()->GetTextValue(1, 0)), "2");
  EXPECT_EQ(to_utf8(dlg->file_list()->GetTextValue(0, 2)), "100.0 B");
  EXPECT_EQ(to_utf8(dlg->file_list()->GetTextValue(0, 3)), "待上传");
}

TEST_F(Form, FirstFileNamesTheTitleCutToEighty) {
  open();
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "名";
  dialogs->files_answer = {u8(file(hundred + ".mkv")), u8(file("second.mp4"))};
  dlg->on_add_video();
  std::string title = to_utf8(dlg->title_ctrl()->GetValue());
  // The limit counts code points, not bytes: 80 of these characters take 240 bytes in UTF-8.
  EXPECT_EQ(upload::code_points(title), 80u);
  EXPECT_EQ(to_utf8(dlg->title_counter()->GetLabel()), "80/80");
  dlg->on_remove_video();  // no selection: nothing happens
  EXPECT_EQ(dlg->video_files().size(), 2u);

  // A title typed first stays.
  Form other;
  other.nested = true;
  other.SetUp();
  other.open();
  other.dlg->title_ctrl()->SetValue(u8("我的标题"));
  other.dlg->add_video_file(other.file("x.mp4"));
  EXPECT_EQ(to_utf8(other.dlg->title_ctrl()->GetValue()), "我的标题");
  // The checks on `other` are all EXPECT, which carry on after a failure, so this cleanup is still
  // reached.
  other.TearDown();
}

TEST_F(Form, MoveButtonsFollowTheSelectedRow) {
  open();
  for (const char* n : {"a.mp4", "b.mp4", "c.mp4"}) dlg->add_video_file(file(n));
  EXPECT_FALSE(dlg->move_up_button()->IsEnabled());
  EXPECT_FALSE(dlg->move_down_button()->IsEnabled());
  dlg->file_list()->SetFocus();
  pump(50);
  key(GDK_KEY_Down);  // the cursor comes onto the first row
  // The test doesn't depend on where the first Down lands when no row had the cursor. Up corrects
  // it if needed, and the assertion then fixes row 0 as the start for the steps below.
  if (dlg->file_list()->GetSelectedRow() != 0) key(GDK_KEY_Up);
  ASSERT_EQ(dlg->file_list()->GetSelectedRow(), 0);
  EXPECT_FALSE(dlg->move_up_button()->IsEnabled());
  EXPECT_TRUE(dlg->move_down_button()->IsEnabled());
  key(GDK_KEY_Down);
  ASSERT_EQ(dlg->file_list()->GetSelectedRow(), 1);
  EXPECT_TRUE(dlg->move_up_button()->IsEnabled());
  EXPECT_TRUE(dlg->move_down_button()->IsEnabled());

  // Row 1 is b.mp4: a, b, c becomes a, c, b, and the selection follows the file to row 2, the
  // last, where only moving up remains possible.
  click(dlg->move_down_button());
  pump(30);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp4", "c.mp4", "b.mp4"}));
  EXPECT_EQ(dlg->file_list()->GetSelectedRow(), 2);
  EXPECT_TRUE(dlg->move_up_button()->IsEnabled());
  EXPECT_FALSE(dlg->move_down_button()->IsEnabled());
  click(dlg->move_down_button());  // on the last row: nothing
  EXPECT_EQ(dlg->video_files().back(), (dir / "b.mp4").string());
  key(GDK_KEY_Up);
  EXPECT_EQ(dlg->file_list()->GetSelectedRow(), 1) << "arrow keys still move the cursor after a move";

  // The Up key left c.mp4 selected on row 1, so a, c, b becomes c, a, b with the selection on row
  // 0.
  click(dlg->move_up_button());
  pump(30);
  EXPECT_EQ(names(), (std::vector<std::string>{"c.mp4", "a.mp4", "b.mp4"}));
  EXPECT_FALSE(dlg->move_up_button()->IsEnabled());
  EXPECT_EQ(to_utf8(dlg->file_list()->GetTextValue(2, 0)), "3");

  // Removes the selected c.mp4. The numbers in column 0 close up, b.mp4 going from 3 to 2, and
  // with no row selected both move buttons go grey.
  dlg->on_remove_video();
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
  EXPECT_EQ(to_utf8(dlg->file_list()->GetTextValue(1, 0)), "2");
  EXPECT_FALSE(dlg->move_up_button()->IsEnabled());
  EXPECT_FALSE(dlg->move_down_button()->IsEnabled());
}

TEST_F(Form, LongTitleTurnsTheCounterRedAndStillPasses) {
  open();
  fill_everything();
  std::string title;
  for (int i = 0; i < 81; ++i) title += "长";
  dlg->title_ctrl()->SetValue(u8(title));
  pump(20);
  EXPECT_EQ(to_utf8(dlg->title_counter()->GetLabel()), "81/80");
  EXPECT_EQ(dlg->title_counter()->GetForegroundColour(), *wxRED);
  auto record = dlg->get_upload_data();
  // The 81st character only warns: the record is still given and carries the title uncut. It is
  // asserted because the lines below dereference it.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->title, title);
  // The record holds the full path of the cover, while the field shows just the file name.
  EXPECT_EQ(record->cover_path, (dir / "c.png").string());
  EXPECT_EQ(to_utf8(dlg->cover_ctrl()->GetValue()), "c.png");
  dlg->title_ctrl()->SetValue(u8("短"));
  EXPECT_EQ(dlg->title_counter()->GetForegroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
}

TEST_F(Form, RepostNeedsASourceAndEveryUploadACover) {
  open();
  fill_everything();
  dlg->source_ctrl()->SetValue(u8("  早先的来源 "));
  dlg->copyright_choice()->SetSelection(1);
  dlg->on_copyright_change();
  EXPECT_TRUE(dlg->source_ctrl()->IsEnabled());
  dlg->source_ctrl()->SetValue(wxString());
  EXPECT_FALSE(dlg->get_upload_data());
  EXPECT_EQ(dialogs->boxes.back().text, "转载稿件必须填写来源");
  EXPECT_EQ(dialogs->boxes.back().kind, ui::BoxKind::Warning);

  dlg->source_ctrl()->SetValue(u8(" https://x.example/v "));
  dlg->copyright_choice()->SetSelection(0);
  dlg->on_copyright_change();
  EXPECT_FALSE(dlg->source_ctrl()->IsEnabled());
  EXPECT_EQ(to_utf8(dlg->source_ctrl()->GetValue()), " https://x.example/v ") << "kept while disabled";
  auto own = dlg->get_upload_data();
  ASSERT_TRUE(own);
  // The record's value is not the choice's index: index 0 is stored as 1.
  EXPECT_EQ(own->copyright, 1);
  // Spaces are trimmed in the record only; the field keeps the text as typed.
  EXPECT_EQ(own->source, "https://x.example/v");

  Form bare;
  bare.nested = true;
  bare.SetUp();
  bare.open();
  // Every other requirement is met here, the title coming from the file's name, so the refusal can
  // only be about the cover.
  bare.dlg->add_video_file(bare.file("v.mp4"));
  bare.dlg->category_choice()->SetSelection(3);
  bare.dlg->tag_ctrl()->SetValue(u8("t"));
  EXPECT_FALSE(bare.dlg->get_upload_data());
  EXPECT_EQ(bare.dialogs->boxes.back().text, "请选择封面图片");
  bare.TearDown();
}

TEST_F(Form, CategorySuggestionSelectsOrAppends) {
  open();
  // File and title are both lacking, and the file is reported first. The title of three spaces
  // further down counts as empty.
  dlg->on_predict_tid();
  EXPECT_EQ(dialogs->boxes.back().text, "请先添加视频文件");
  dlg->add_video_file(file("技能.mp4"));
  dlg->title_ctrl()->SetValue(u8("   "));
  dlg->on_predict_tid();
  EXPECT_EQ(dialogs->boxes.back().text, "请先填写标题");
  dlg->title_ctrl()->SetValue(u8("教程"));

  // The sample's first suggestion, 122, is not in the table: appended.
  wxTEST_DIALOG(
      {
        dlg->on_predict_tid();
        ASSERT_TRUE(pump_until([&] { return dlg->category_choice()->GetSelection() != wxNOT_FOUND; }));
      },
      wxExpectModal<wxSingleChoiceDialog>(0));
  EXPECT_EQ(to_utf8(dlg->category_choice()->GetStringSelection()), "122-野生技能协会");
  // The table has 16 entries, and the appended suggestion makes 17.
  EXPECT_EQ(dlg->category_choice()->GetCount(), 17u);
  auto req = fake.requests_to("/x/vupre/web/archive/types/predict").back();
  EXPECT_EQ(req.param("filename"), "技能.mp4");
  EXPECT_EQ(req.param("title"), "教程");

  // 17 selects the fixed entry, not 171.
  fake.on("POST", kCreatorHost, "/x/vupre/web/archive/types/predict",
          Reply::envelope(0, service::Json::parse(R"([{"id":171,"name":"电子竞技"},{"id":17,"name":"单机游戏","desc":"单机"}])")));
  // The block has to pump until the reply arrives, as the dialog opens only then. The selection
  // still stands on the appended last entry, so waiting for index 0 can't succeed before the pick
  // is applied.
  wxTEST_DIALOG(
      {
        dlg->on_predict_tid();
        ASSERT_TRUE(pump_until([&] { return dlg->category_choice()->GetSelection() == 0; }));
      },
      wxExpectModal<wxSingleChoiceDialog>(1));
  EXPECT_EQ(dlg->category_choice()->GetCount(), 17u);

  fake.on("POST", kCreatorHost, "/x/vupre/web/archive/types/predict", Reply::envelope(0, service::Json::array()));
  dlg->on_predict_tid();
  ASSERT_TRUE(pump_until([&] { return has_box("未获取到推荐分区"); }));
  fake.on("POST", kCreatorHost, "/x/vupre/web/archive/types/predict", Reply::status_only(500));
  dlg->on_predict_tid();
  // Only the start of the text is compared, since the error's detail follows it. The last box
  // until then is the one about no suggestions, so an old message can't satisfy the wait.
  ASSERT_TRUE(pump_until([&] { return dialogs->boxes.back().text.rfind("智能推荐失败: ", 0) == 0; }));
  EXPECT_EQ(dialogs->boxes.back().title, "错误");
}

TEST_F(Form, TagSuggestionsMergeIntoTheField) {
  open();
  dlg->on_predict_tags();
  EXPECT_EQ(dialogs->boxes.back().text, "请先填写标题");
  dlg->title_ctrl()->SetValue(u8("学编程"));
  dlg->category_choice()->SetSelection(2);  // 160-生活
  dlg->desc_ctrl()->SetValue(u8(" 简介 "));
  dlg->tag_ctrl()->SetValue(u8("学习, 自定义"));
  wxArrayInt at_open;
  // Two rows are picked but one tag is added, the other being in the field already. The merged
  // text is joined by bare commas, so the typed space goes, and that change is what ends the wait.
  wxTEST_DIALOG(
      {
        dlg->on_predict_tags();
        ASSERT_TRUE(pump_until([&] { return to_utf8(dlg->tag_ctrl()->GetValue()) != "学习, 自定义"; }));
      },
      wxExpectModal<wxMultiChoiceDialog>({0, 2}, &at_open));
  EXPECT_EQ(at_open.size(), 5u) << "the first five are ticked when it opens";
  EXPECT_EQ(to_utf8(dlg->tag_ctrl()->GetValue()), "学习,自定义,课程");
  auto req = fake.requests_to("/x/vupre/web/tag/recommend").back();
  // Just the number before the dash in the category's label is sent.
  EXPECT_EQ(req.param("subtype_id"), "160");
  EXPECT_EQ(req.param("title"), "学编程");
  EXPECT_EQ(req.param("description"), "简介");

  // The reply succeeds as an envelope, but its entries are an object with no usable tag and a bare
  // number.
  fake.on("GET", kCreatorHost, "/x/vupre/web/tag/recommend", Reply::envelope(0, service::Json::parse(R"([{"x":1},5])")));
  dlg->on_predict_tags();
  ASSERT_TRUE(pump_until([&] { return has_box("推荐结果格式异常"); }));
}

TEST_F(Form, TemplateSaveLoadAndSilentApply) {
  open();
  // Must run before the first save, while there is no template to find.
  dlg->on_load_template();
  EXPECT_EQ(dialogs->boxes.back().text, "未找到保存的模板");
  dlg->category_choice()->SetSelection(1);
  dlg->copyright_choice()->SetSelection(1);
  dlg->on_copyright_change();
  dlg->source_ctrl()->SetValue(u8("来源"));
  dlg->tag_ctrl()->SetValue(u8("a,b"));
  dlg->desc_ctrl()->SetValue(u8("简介"));
  dlg->on_save_template();
  EXPECT_EQ(dialogs->boxes.back().text, "模板保存成功");
  auto path = upload::template_path();
  // The category is stored by its whole label, not by its index in the choice.
  EXPECT_NE(file_text(path).find("\"tid\": \"171-电子竞技\""), std::string::npos);

  // The next form starts with the template's fields, without a word.
  Form next;
  next.nested = true;
  next.SetUp();
  next.open();
  EXPECT_TRUE(next.dialogs->boxes.empty());
  EXPECT_EQ(to_utf8(next.dlg->category_choice()->GetStringSelection()), "171-电子竞技");
  EXPECT_EQ(next.dlg->copyright_choice()->GetSelection(), 1);
  EXPECT_TRUE(next.dlg->source_ctrl()->IsEnabled());
  EXPECT_EQ(to_utf8(next.dlg->tag_ctrl()->GetValue()), "a,b");
  next.TearDown();

  // A broken template: the button says so, the silent load ignores it, and
  // the file stays as it was.
  write_text(path, "{broken");
  dlg->on_load_template();
  EXPECT_EQ(dialogs->boxes.back().text.rfind("加载模板失败: ", 0), 0u);
  EXPECT_EQ(dialogs->boxes.back().title, "错误");
  Form quiet;
  quiet.nested = true;
  quiet.SetUp();
  quiet.open();
  EXPECT_TRUE(quiet.dialogs->boxes.empty());
  EXPECT_EQ(quiet.dlg->category_choice()->GetSelection(), wxNOT_FOUND);
  quiet.TearDown();
  EXPECT_EQ(file_text(path), "{broken");

  // Copied into a string first, because the pointer from getenv may not survive unsetenv. HOME is
  // put back before the check, so nothing after the save runs without it.
  std::string home = getenv("HOME");
  unsetenv("HOME");
  dlg->on_save_template();
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(dialogs->boxes.back().text.rfind("保存模板失败: ", 0), 0u);
}

TEST_F(Form, FieldsAreNamedByTheirLabels) {
  open();
  EXPECT_EQ(to_utf8(dlg->GetTitle()), "视频投稿");
  EXPECT_EQ(to_utf8(dlg->notebook()->GetPageText(0)), "新建投稿");
  EXPECT_EQ(to_utf8(dlg->notebook()->GetPageText(1)), "投稿状态");
  const std::pair<wxWindow*, const char*> fields[] = {
      {dlg->title_ctrl(), "标题"},   {dlg->category_choice(), "分区"}, {dlg->copyright_choice(), "版权"},
      {dlg->source_ctrl(), "来源"},  {dlg->tag_ctrl(), "标签"},        {dlg->desc_ctrl(), "简介"},
      {dlg->cover_ctrl(), "封面"},   {dlg->file_list(), "视频文件（支持多P）"}};
  // Asks for the name that assistive technology is given, which the visible label beside a field
  // does not guarantee.
  for (auto [w, name] : fields) EXPECT_EQ(to_utf8(platform::accessible_name(w)), name);
  EXPECT_EQ(dlg->category_choice()->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(dlg->copyright_choice()->GetSelection(), 0);
  EXPECT_FALSE(dlg->source_ctrl()->IsEnabled());
  EXPECT_EQ(to_utf8(dlg->title_ctrl()->GetHint()), "稿件标题（最多80字）");
}

TEST_F(Form, EscEndsTheFormWithoutAnyCheck) {
  open();
  dlg->title_ctrl()->SetFocus();
  pump(30);
  key(GDK_KEY_Escape);
  // Esc hides the dialog without deleting it, so `dlg` can still be queried here and TearDown
  // destroys it. The form is empty, so any check on closing would have left a message box.
  ASSERT_TRUE(pump_until([&] { return !dlg->IsShown(); }));
  EXPECT_TRUE(dialogs->boxes.empty());
  EXPECT_FALSE(dlg->accepted_record());
}
