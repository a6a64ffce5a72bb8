/*
 * Collects one video submission and accepts it only once its checks pass. Files picked or dropped
 * go through add_video_file into video_files_, the ordered list of parts, which the list control
 * mirrors row for row. Starting gathers the fields in get_upload_data and keeps the checked record
 * in accepted_ before the dialog ends with OK. The recommendation buttons ask the service in the
 * background and put the user's choice into the fields. Templates are read and written from the
 * same controls, and a second tab holds the account's submissions.
 */
#include "upload/ui/video_upload_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "service/bili_api.h"
#include "ui/choice_dialogs.h"
#include "ui/text.h"
#include "upload/ui/submissions_page.h"

namespace vorlent::upload {

using ui::to_utf8;
using ui::u8;

// The result tells the drop's source whether anything was taken: false when no path was a video
// file.
bool VideoFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
  std::vector<std::string> paths;
  for (const auto& f : filenames) paths.push_back(to_utf8(f));
  return dialog_->take_dropped_files(paths);
}

namespace {

// The error_code overload turns a vanished or unreadable file into a text for the size column
// instead of an exception.
std::string size_text_of(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? "无法读取" : format_size(size);
}

}  // namespace

VideoUploadDialog::VideoUploadDialog(wxWindow* parent, UploadContext context)
    : wxDialog(parent, wxID_ANY, u8("视频投稿"), wxDefaultPosition, wxSize(700, 650),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      ctx_(std::move(context)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  notebook_ = new wxNotebook(this, wxID_ANY);
  notebook_->AddPage(build_form_page(notebook_), u8("新建投稿"), true);
  _init_status_page();
  // GTK names the tabs by their text, but the tab list itself has no name.
  platform::set_accessible_name(notebook_, GetTitle());
  sizer->Add(notebook_, 1, wxEXPAND | wxALL, 5);
  SetSizer(sizer);

  // The template's fields, silently; a template that cannot be read is
  // left alone.
  try {
    // This comes after the form page is built, because _apply_template writes into its controls.
    TemplateLoad load = load_template(template_path());
    if (load.status == TemplateLoad::Status::Ok) _apply_template(load.fields);
  } catch (const std::exception&) {
  }
  CentreOnScreen();
}

wxWindow* VideoUploadDialog::build_form_page(wxWindow* parent) {
  auto* page = new wxPanel(parent);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* files_box = new wxStaticBoxSizer(wxVERTICAL, page, u8("视频文件（支持多P）"));
  // The controls of the group are children of the static box itself, not of the page around it.
  wxWindow* files_parent = files_box->GetStaticBox();
  file_list_ = new wxDataViewListCtrl(files_parent, wxID_ANY, wxDefaultPosition, wxSize(-1, 150),
                                      wxDV_SINGLE | wxDV_ROW_LINES);
  const std::pair<const char*, int> columns[] = {{"序号", 50}, {"文件名", 300}, {"大小", 100}, {"状态", 150}};
  for (const auto& [title, width] : columns) file_list_->AppendTextColumn(u8(title), wxDATAVIEW_CELL_INERT, width);
  platform::set_accessible_name(file_list_, u8("视频文件（支持多P）"));
  platform::disable_type_ahead(file_list_);
  // The list owns the drop target from here on; the target reaches back to this dialog to hand
  // over the paths.
  file_list_->SetDropTarget(new VideoFileDropTarget(this));
  files_box->Add(file_list_, 1, wxEXPAND | wxALL, 5);
  auto* file_buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* add_btn = new wxButton(files_parent, wxID_ANY, u8("添加视频"));
  auto* remove_btn = new wxButton(files_parent, wxID_ANY, u8("移除选中"));
  up_btn_ = new wxButton(files_parent, wxID_ANY, u8("上移"));
  down_btn_ = new wxButton(files_parent, wxID_ANY, u8("下移"));
  // No row is selected yet, so there is nothing to move; on_video_selected enables these by
  // position.
  up_btn_->Disable();
  down_btn_->Disable();
  for (auto* b : {add_btn, remove_btn, up_btn_, down_btn_}) file_buttons->Add(b, 0, wxALL, 3);
  files_box->Add(file_buttons, 0);
  sizer->Add(files_box, 1, wxEXPAND | wxALL, 5);

  auto* info_box = new wxStaticBoxSizer(wxVERTICAL, page, u8("稿件信息"));
  wxWindow* ip = info_box->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 5, 5);
  grid->AddGrowableCol(1, 1);
  auto row_sizer = [] { return new wxBoxSizer(wxHORIZONTAL); };

  // Each label is made right before its field: that is the keyboard order.
  {
    auto* label = new wxStaticText(ip, wxID_ANY, u8("标题:"));
    title_ = new wxTextCtrl(ip, wxID_ANY);
    platform::set_accessible_name(title_, u8("标题"));
    title_->SetHint(u8("稿件标题（最多80字）"));
    counter_ = new wxStaticText(ip, wxID_ANY, u8("0/80"));
    auto* r = row_sizer();
    r->Add(title_, 1, wxEXPAND);
    r->Add(counter_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(r, 1, wxEXPAND);
  }
  {
    auto* label = new wxStaticText(ip, wxID_ANY, u8("分区:"));
    category_ = new wxChoice(ip, wxID_ANY);
    for (const auto& c : get_category_choices()) category_->Append(u8(c));
    // Nothing is preselected, and get_upload_data then leaves the category empty for the check to
    // judge.
    category_->SetSelection(wxNOT_FOUND);
    platform::set_accessible_name(category_, u8("分区"));
    predict_tid_btn_ = new wxButton(ip, wxID_ANY, u8("智能推荐"));
    platform::set_accessible_description(predict_tid_btn_, u8("推荐分区"));
    auto* r = row_sizer();
    r->Add(category_, 1, wxEXPAND);
    r->Add(predict_tid_btn_, 0, wxLEFT, 5);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(r, 1, wxEXPAND);
  }
  {
    auto* label = new wxStaticText(ip, wxID_ANY, u8("版权:"));
    copyright_ = new wxChoice(ip, wxID_ANY);
    copyright_->Append(u8("自制"));
    copyright_->Append(u8("转载"));
    // Index 0 is own work and index 1 a reprint. The handlers test for index 1, so the order of
    // the two entries must stay. The source field starts disabled to match index 0.
    copyright_->SetSelection(0);
    platform::set_accessible_name(copyright_, u8("版权"));
    auto* source_label = new wxStaticText(ip, wxID_ANY, u8("来源:"));
    source_ = new wxTextCtrl(ip, wxID_ANY);
    platform::set_accessible_name(source_, u8("来源"));
    source_->SetHint(u8("转载来源（转载时必填）"));
    source_->Disable();
    auto* r = row_sizer();
    r->Add(copyright_, 0);
    r->Add(source_label, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 10);
    r->Add(source_, 1, wxLEFT | wxEXPAND, 5);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(r, 1, wxEXPAND);
  }
  {
    auto* label = new wxStaticText(ip, wxID_ANY, u8("标签:"));
    tag_ = new wxTextCtrl(ip, wxID_ANY);
    platform::set_accessible_name(tag_, u8("标签"));
    tag_->SetHint(u8("标签，用逗号分隔（最多10个）"));
    predict_tags_btn_ = new wxButton(ip, wxID_ANY, u8("智能推荐"));
    platform::set_accessible_description(predict_tags_btn_, u8("推荐标签"));
    auto* r = row_sizer();
    r->Add(tag_, 1, wxEXPAND);
    r->Add(predict_tags_btn_, 0, wxLEFT, 5);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(r, 1, wxEXPAND);
  }
  {
    auto* label = new wxStaticText(ip, wxID_ANY, u8("简介:"));
    desc_ = new wxTextCtrl(ip, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 80), wxTE_MULTILINE);
    platform::set_accessible_name(desc_, u8("简介"));
    desc_->SetHint(u8("稿件简介（最多2000字）"));
    grid->Add(label, 0);
    grid->Add(desc_, 1, wxEXPAND);
  }
  {
    auto* label = new wxStaticText(ip, wxID_ANY, u8("封面:"));
    cover_ = new wxTextCtrl(ip, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    platform::set_accessible_name(cover_, u8("封面"));
    cover_btn_ = new wxButton(ip, wxID_ANY, u8("选择封面"));
    auto* r = row_sizer();
    r->Add(cover_, 1, wxEXPAND);
    r->Add(cover_btn_, 0, wxLEFT, 5);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(r, 1, wxEXPAND);
  }
  info_box->Add(grid, 1, wxEXPAND | wxALL, 5);
  sizer->Add(info_box, 0, wxEXPAND | wxALL, 5);

  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  auto* save_btn = new wxButton(page, wxID_ANY, u8("保存为模板"));
  auto* load_btn = new wxButton(page, wxID_ANY, u8("加载模板"));
  start_btn_ = new wxButton(page, wxID_OK, u8("开始上传"));
  // No handler is bound to this button: wxDialog itself closes on wxID_CANCEL, and accepted_ stays
  // empty.
  auto* cancel_btn = new wxButton(page, wxID_CANCEL, u8("取消"));
  bottom->Add(save_btn, 0, wxALL, 3);
  bottom->Add(load_btn, 0, wxALL, 3);
  bottom->AddStretchSpacer();
  bottom->Add(start_btn_, 0, wxALL, 3);
  bottom->Add(cancel_btn, 0, wxALL, 3);
  sizer->Add(bottom, 0, wxEXPAND | wxALL, 5);
  page->SetSizer(sizer);

  file_list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
    int row = file_list_->GetSelectedRow();
    if (row == wxNOT_FOUND)
      on_video_deselected();
    else
      on_video_selected(row);
  });
  add_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add_video(); });
  remove_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_remove_video(); });
  up_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_move_up(); });
  down_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_move_down(); });
  title_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { on_title_changed(); });
  predict_tid_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_predict_tid(); });
  copyright_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_copyright_change(); });
  predict_tags_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_predict_tags(); });
  cover_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_select_cover(); });
  save_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save_template(); });
  load_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_load_template(); });
  // The handler does not call Skip, so the dialog's own handling of wxID_OK does not see the
  // click. A form that fails its checks therefore stays open.
  start_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_start_upload(); });
  return page;
}

void VideoUploadDialog::_init_status_page() {
  status_page_ = new SubmissionsPage(notebook_, ctx_);
  notebook_->AddPage(status_page_, u8("投稿状态"));
  // The first page once the form runs, whichever page is in front.
  CallAfter([page = status_page_] { page->load_my_videos(1, false); });
}

void VideoUploadDialog::message(const std::string& text, const std::string& title, ui::BoxKind kind) {
  ctx_.dialogs->message(this, u8(text), u8(title), kind);
}

// Read from the control and not from get_category_choices, because on_predict_tid may have
// appended entries. An index found in this list is therefore also an index in the control.
std::vector<std::string> VideoUploadDialog::category_entries() const {
  std::vector<std::string> out;
  for (unsigned i = 0; i < category_->GetCount(); ++i) out.push_back(to_utf8(category_->GetString(i)));
  return out;
}

// Gathers the values as they stand in the controls and leaves the judging to check_upload_form,
// which answers with either a problem or a finished record. The order of video_files_ is the order
// of the parts.
std::optional<UploadRecord> VideoUploadDialog::get_upload_data() {
  FormFields f;
  f.video_files = video_files_;
  f.title = to_utf8(title_->GetValue());
  if (int sel = category_->GetSelection(); sel != wxNOT_FOUND) f.category = to_utf8(category_->GetString(sel));
  f.tag = to_utf8(tag_->GetValue());
  f.desc = to_utf8(desc_->GetValue());
  // Whatever is not index 1 counts as own work, a missing selection (-1) included.
  f.copyright_index = copyright_->GetSelection() == 1 ? 1 : 0;
  f.source = to_utf8(source_->GetValue());
  // The full path comes from the member, since the control shows only the file's name.
  f.cover_path = cover_path_;
  auto checked = check_upload_form(f);
  if (auto* problem = std::get_if<FormProblem>(&checked)) {
    message(problem->message, "提示", ui::BoxKind::Warning);
    // After the box: GTK gives the focus back to the control that had it,
    // the button just pressed, unless it is moved once the box is gone.
    if (wxWindow* at = control_of(problem->field); at && at->IsEnabled()) at->SetFocus();
    return std::nullopt;
  }
  return std::get<UploadRecord>(std::move(checked));
}

void VideoUploadDialog::on_start_upload() {
  std::optional<UploadRecord> record = get_upload_data();
  if (!record) return;
  // The record has to be in place before the modal loop ends, because the caller asks for it as
  // soon as ShowModal returns OK.
  accepted_ = std::move(record);
  // EndModal is valid only while a modal loop runs. A form shown without one gets the same return
  // code and is hidden.
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK), Hide();
}

wxWindow* VideoUploadDialog::control_of(FormField field) const {
  switch (field) {
    case FormField::VideoFiles: return file_list_;
    case FormField::Title: return title_;
    case FormField::Category: return category_;
    case FormField::Tag: return tag_;
    case FormField::Source: return source_;
    // The field is read-only; the button next to it is what mends it.
    case FormField::Cover: return cover_btn_;
  }
  // Reached only for a value outside the enumeration; get_upload_data tests for null before it
  // moves the focus.
  return nullptr;
}

// Adds a part to video_files_ and a matching row to the list. Paths are compared as exact text,
// and one already present returns false and changes nothing.
bool VideoUploadDialog::add_video_file(const std::string& path) {
  for (const auto& p : video_files_)
    if (p == path) return false;
  video_files_.push_back(path);
  wxVector<wxVariant> cells;
  // The path is already in the vector, so its size is the new row's number counted from 1: the
  // first file shows 1.
  cells.push_back(wxString::Format("%zu", video_files_.size()));
  cells.push_back(u8(base_name(path)));
  cells.push_back(u8(size_text_of(path)));
  cells.push_back(u8("待上传"));
  file_list_->AppendItem(cells);
  // Only the first file suggests a title, and only into an empty field, so typed text is not
  // overwritten. SetValue raises the text event, which brings the counter up to date.
  if (video_files_.size() == 1 && title_->GetValue().empty()) title_->SetValue(u8(title_from_file(path)));
  return true;
}

// Adds the video files of a drop and skips the rest. The box appears only when none qualifies: one
// video dropped with one text file adds the video without a word. The result stays true when every
// video was already listed.
bool VideoUploadDialog::take_dropped_files(const std::vector<std::string>& paths) {
  std::vector<std::string> videos;
  for (const auto& p : paths) {
    // With an error code, a path that cannot be examined counts as no regular file and does not
    // throw.
    std::error_code ec;
    // Folders and other special files are no parts, whatever their name.
    if (has_video_extension(p) && std::filesystem::is_regular_file(p, ec)) videos.push_back(p);
  }
  if (videos.empty()) {
    message(kNoVideoInDrop, "提示", ui::BoxKind::Information);
    return false;
  }
  for (const auto& v : videos) add_video_file(v);
  return true;
}

// Of three files, row 0 can only move down, row 1 both ways and row 2 only up. A single file gets
// neither button.
void VideoUploadDialog::on_video_selected(int row) {
  up_btn_->Enable(row > 0);
  down_btn_->Enable(row >= 0 && row < static_cast<int>(video_files_.size()) - 1);
}

void VideoUploadDialog::on_video_deselected() {
  up_btn_->Disable();
  down_btn_->Disable();
}

void VideoUploadDialog::on_add_video() {
  auto paths = ctx_.dialogs->pick_existing_files(this, u8("选择视频文件"), u8(video_file_wildcard()));
  for (const auto& p : paths) add_video_file(to_utf8(p));
}

void VideoUploadDialog::on_remove_video() {
  int row = file_list_->GetSelectedRow();
  // The row indexes video_files_ just below, so it is held against the vector's size and not only
  // against a missing selection.
  if (row == wxNOT_FOUND || row >= static_cast<int>(video_files_.size())) return;
  video_files_.erase(video_files_.begin() + row);
  file_list_->DeleteItem(static_cast<unsigned>(row));
  // The numbers are stored text and do not follow a deletion: with the first of three removed, the
  // rows reading 2 and 3 become 1 and 2.
  for (int i = 0; i < file_list_->GetItemCount(); ++i)
    file_list_->SetTextValue(wxString::Format("%d", i + 1), static_cast<unsigned>(i), 0);
  // The selected row is gone, so the move buttons go off here without waiting for a selection
  // event.
  on_video_deselected();
}

// Rebuilds the rows from video_files_, so numbers follow the new order and sizes are read from
// disk again. The selection is lost with the old rows; the move handlers set it afterwards.
void VideoUploadDialog::redraw_file_list() {
  file_list_->DeleteAllItems();
  for (size_t i = 0; i < video_files_.size(); ++i) {
    wxVector<wxVariant> cells;
    cells.push_back(wxString::Format("%zu", i + 1));
    cells.push_back(u8(base_name(video_files_[i])));
    cells.push_back(u8(size_text_of(video_files_[i])));
    cells.push_back(u8("待上传"));
    file_list_->AppendItem(cells);
  }
}

namespace {
// Moves the keyboard cursor along with the selection, so that arrow keys go on from the moved file
// and not from where the cursor was before the rebuild.
void select_row(wxDataViewListCtrl* list, int row) {
  platform::set_list_cursor(list, row);
  list->SelectRow(static_cast<unsigned>(row));
  list->EnsureVisible(list->RowToItem(row));
}
}  // namespace

void VideoUploadDialog::on_move_up() {
  int row = file_list_->GetSelectedRow();
  if (row == wxNOT_FOUND || row <= 0 || row >= static_cast<int>(video_files_.size())) return;
  // With A, B, C and row 2 selected, the order becomes A, C, B and the selection follows C to row
  // 1.
  std::swap(video_files_[static_cast<size_t>(row)], video_files_[static_cast<size_t>(row - 1)]);
  redraw_file_list();
  select_row(file_list_, row - 1);
  // Selecting a row from code is not relied on to raise the selection event, so the buttons are
  // set for the new position directly.
  on_video_selected(row - 1);
}

void VideoUploadDialog::on_move_down() {
  int row = file_list_->GetSelectedRow();
  // The last row has nothing below it: of three files, row 2 gives 3 >= 3 and stays.
  if (row == wxNOT_FOUND || row + 1 >= static_cast<int>(video_files_.size())) return;
  std::swap(video_files_[static_cast<size_t>(row)], video_files_[static_cast<size_t>(row + 1)]);
  redraw_file_list();
  select_row(file_list_, row + 1);
  on_video_selected(row + 1);
}

// Runs for typing and for titles set from code. An overlong title is not cut here, only marked in
// red; the ordinary colour is asked of the system each time, so the counter returns to the theme's
// text colour when the title is short enough again.
void VideoUploadDialog::on_title_changed() {
  std::string title = to_utf8(title_->GetValue());
  counter_->SetLabel(u8(title_counter_text(title)));
  counter_->SetForegroundColour(title_over_limit(title) ? *wxRED
                                                        : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  counter_->Refresh();
}

// Only the access changes. Text already in the field stays and is still handed to the form check
// and to a saved template.
void VideoUploadDialog::on_copyright_change() { source_->Enable(copyright_->GetSelection() == 1); }

void VideoUploadDialog::on_select_cover() {
  auto path = ctx_.dialogs->pick_existing_file(this, u8("选择封面图片"), u8(kCoverWildcard));
  // A cancelled pick keeps the cover chosen before.
  if (!path) return;
  cover_path_ = to_utf8(*path);
  cover_->SetValue(u8(base_name(cover_path_)));
}

// Suggests a category from the first file's name and the title. Both are read from the form before
// the worker starts, because controls may be used on the GUI thread only.
void VideoUploadDialog::on_predict_tid() {
  if (video_files_.empty()) return message("请先添加视频文件", "提示", ui::BoxKind::Warning);
  std::string title = trim(to_utf8(title_->GetValue()));
  if (title.empty()) return message("请先填写标题", "提示", ui::BoxKind::Warning);
  auto client = ctx_.client;
  std::string filename = base_name(video_files_.front());
  ui::run_in_background(
      this,
      [client, filename, title] {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->predict_types(filename, title);
      },
      [this](service::Json reply) {
        if (!reply.is_array() || reply.empty()) return message("未获取到推荐分区", "提示", ui::BoxKind::Information);
        auto suggestions = category_suggestions(reply);
        // The service did answer with entries, but none gave a usable suggestion; that gets a
        // different message from an empty reply.
        if (suggestions.empty()) return message("推荐结果格式异常", "提示", ui::BoxKind::Warning);
        wxArrayString lines;
        // The lines keep the order of the suggestions, so the chosen line's index leads back to
        // its suggestion.
        for (const auto& s : suggestions) lines.Add(u8(s.line));
        ui::SingleChoiceDialog choose(this, u8("请选择推荐的分区："), u8("智能推荐分区"), lines);
        if (choose.ShowModal() != wxID_OK) return;
        int pick = choose.GetSelection();
        if (pick < 0 || static_cast<size_t>(pick) >= suggestions.size()) return;
        const auto& s = suggestions[static_cast<size_t>(pick)];
        // The match is by id, so an entry already in the list is selected and not added twice.
        if (auto at = find_category_by_id(category_entries(), s.id)) {
          category_->SetSelection(static_cast<int>(*at));
        } else {
          category_->Append(u8(category_entry_text(s.id, s.name)));
          // An appended entry is the last one: with 30 entries before it the count is 31 and the
          // index 30.
          category_->SetSelection(static_cast<int>(category_->GetCount()) - 1);
        }
      },
      [this](const ui::WorkError& e) { message("智能推荐失败: " + e.message, "错误", ui::BoxKind::Error); },
      ctx_.gate);
}

// Suggests tags from the title, category and description. Unlike on_predict_tid it needs no file,
// only a title.
void VideoUploadDialog::on_predict_tags() {
  std::string title = trim(to_utf8(title_->GetValue()));
  if (title.empty()) return message("请先填写标题", "提示", ui::BoxKind::Warning);
  // Stays 0 when no category is selected or when the entry's text gives no id.
  std::int64_t tid = 0;
  if (int sel = category_->GetSelection(); sel != wxNOT_FOUND)
    tid = tid_of_entry(to_utf8(category_->GetString(sel))).value_or(0);
  std::string desc = trim(to_utf8(desc_->GetValue()));
  auto client = ctx_.client;
  ui::run_in_background(
      this,
      [client, tid, title, desc] {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->predict_tags("", tid, title, desc);
      },
      [this](service::Json reply) {
        if (!reply.is_array() || reply.empty()) return message("未获取到推荐标签", "提示", ui::BoxKind::Information);
        auto tags = tag_suggestions(reply);
        if (tags.empty()) return message("推荐结果格式异常", "提示", ui::BoxKind::Warning);
        wxArrayString choices;
        for (const auto& t : tags) choices.Add(u8(t));
        ui::MultiChoiceDialog choose(this, u8("请选择要使用的标签（最多10个）："), u8("智能推荐标签"), choices);
        wxArrayInt ticked;
        // The first five are ticked beforehand, or all of them when there are fewer: three tags
        // tick 0, 1 and 2.
        for (size_t i = 0; i < std::min<size_t>(5, tags.size()); ++i) ticked.Add(static_cast<int>(i));
        choose.SetSelections(ticked);
        if (choose.ShowModal() != wxID_OK) return;
        wxArrayInt chosen = choose.GetSelections();
        // Sorting the indices adds the tags in the order they were suggested, whatever order the
        // dialog returns.
        std::sort(chosen.begin(), chosen.end());
        std::vector<std::string> picked;
        for (int i : chosen)
          if (i >= 0 && static_cast<size_t>(i) < tags.size()) picked.push_back(tags[static_cast<size_t>(i)]);
        // The field's present text goes into the merge, so the picked tags are combined with what
        // the user already typed.
        tag_->SetValue(u8(merge_tags(to_utf8(tag_->GetValue()), picked)));
      },
      [this](const ui::WorkError& e) { message("智能推荐失败: " + e.message, "错误", ui::BoxKind::Error); },
      ctx_.gate);
}

void VideoUploadDialog::on_save_template() {
  UploadTemplate t;
  // The whole entry text is stored, not only its number. The title, the files and the cover belong
  // to one submission and are not put into the template.
  if (int sel = category_->GetSelection(); sel != wxNOT_FOUND) t.tid = to_utf8(category_->GetString(sel));
  t.copyright = copyright_->GetSelection() == 1 ? 1 : 0;
  t.source = to_utf8(source_->GetValue());
  t.tag = to_utf8(tag_->GetValue());
  t.desc = to_utf8(desc_->GetValue());
  try {
    save_template(t, template_path());
  } catch (const std::exception& e) {
    return message(std::string("保存模板失败: ") + e.what(), "错误", ui::BoxKind::Error);
  }
  message("模板保存成功", "提示", ui::BoxKind::Information);
}

void VideoUploadDialog::on_load_template() {
  TemplateLoad load;
  // Reading can fail by an exception or by a Failed status. Both end in a message and return
  // before _apply_template, so the form keeps its values.
  try {
    load = load_template(template_path());
  } catch (const std::exception& e) {
    return message(std::string("加载模板失败: ") + e.what(), "错误", ui::BoxKind::Error);
  }
  switch (load.status) {
    case TemplateLoad::Status::Missing: return message("未找到保存的模板", "提示", ui::BoxKind::Information);
    case TemplateLoad::Status::Failed: return message("加载模板失败: " + load.error, "错误", ui::BoxKind::Error);
    case TemplateLoad::Status::Ok: break;
  }
  _apply_template(load.fields);
  message("模板加载成功", "提示", ui::BoxKind::Information);
}

void VideoUploadDialog::_apply_template(const TemplateFields& t) {
  TemplateApplication a = apply_template(t, category_entries());
  // Without a matching entry the current category stays selected.
  if (a.category) category_->SetSelection(static_cast<int>(*a.category));
  copyright_->SetSelection(a.copyright);
  // Setting the choice from code raises no wxEVT_CHOICE, so on_copyright_change does not run and
  // the source field has to be enabled or disabled here.
  source_->Enable(a.source_enabled);
  source_->SetValue(u8(a.source));
  tag_->SetValue(u8(a.tag));
  desc_->SetValue(u8(a.desc));
}

}  // namespace vorlent::upload
