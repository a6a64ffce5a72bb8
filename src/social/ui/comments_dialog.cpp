/*
 * Shows a video's comments page by page in one list and lets the user step into reply threads and
 * back out. `comments_data_` mirrors the list row for row, which is how a selected index finds its
 * record, so rows and records have to change together. Requests run in the background and their
 * callbacks update the window; `loading_` turns away a second page or thread load while one is
 * running. Entering a thread pushes the level being left onto `reply_stack_`, and going back
 * rebuilds it from there without a request. Likes, replies and deletions reload the level shown
 * once they succeed.
 */
#include "social/ui/comments_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "service/bili_api.h"
#include "social/comment_rules.h"
#include "social/text_cuts.h"
#include "social/ui/emote_input.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;
using social::CommentOp;

namespace {

// One server reply, taken apart on the worker so that the callback has only rows to draw and a
// total to keep.
struct Page {
  std::vector<Json> records;
  std::int64_t total = 0;
};

// Takes the reply by value so that the records can be moved out of it. When "replies" is not an
// array, such as null, the page has no records but keeps its total.
Page page_of(Json reply) {
  Page p;
  p.total = service::int_at(service::member(reply, "page"), "count");
  Json& replies = reply["replies"];
  if (replies.is_array())
    for (auto& r : replies) p.records.push_back(std::move(r));
  return p;
}

}  // namespace

CommentsDialog::CommentsDialog(wxWindow* parent, Shell& shell, std::int64_t aid, const std::string& title)
    : wxDialog(parent, wxID_ANY, u8("评论 - ") + u8(title), wxDefaultPosition, wxSize(900, 700),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      shell_(shell),
      aid_(aid),
      timer_(this),
      announcer_(this, shell.clock) {
  auto* sort_label = new wxStaticText(this, wxID_ANY, u8("排序:"));
  sort_ = new wxChoice(this, wxID_ANY);
  for (const char* s : {"按点赞数", "按时间", "按回复数"}) sort_->Append(u8(s));
  sort_->SetSelection(0);
  heading_ = new wxStaticText(this, wxID_ANY, u8(social::level_heading(false)));
  wxFont bold = heading_->GetFont();
  bold.SetPointSize(11);
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  heading_->SetFont(bold);
  list_ = new MainList(this);
  // What was said takes the room the window has, so that every column fits.
  list_->set_fill_column(1);
  // The order is shared with other places: the fill column 1 is "说", the counts read below are
  // columns 3 and 4, and the cells of social::comment_row_cells are appended in this same order.
  // Moving a column means changing all of them.
  list_->set_columns({{u8("用户"), 140}, {u8("说"), 400}, {u8("IP属地"), 90},
                      {u8("点赞"), 70}, {u8("回复"), 70}, {u8("时间"), 140}});
  // The count cells show bare numbers; they are read with what they count.
  platform::read_column_as_count_of(list_->control(), 3, u8("赞"));
  platform::read_column_as_count_of(list_->control(), 4, u8("条回复"));
  emote_ = new wxButton(this, wxID_ANY, u8("表情"));
  auto* input_label = new wxStaticText(this, wxID_ANY, u8("发表评论:"));
  // wxTE_PROCESS_ENTER makes Enter raise wxEVT_TEXT_ENTER, which is bound to on_send below;
  // without the style that event does not come.
  input_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_PROCESS_ENTER);
  input_->SetHint(u8("在这里输入评论内容..."));
  send_ = new wxButton(this, wxID_ANY, u8("发表"));
  status_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  auto* close = new wxButton(this, wxID_OK, u8("关闭"));

  platform::set_accessible_name(sort_, u8("排序"));
  platform::set_accessible_name(list_->control(), u8(social::level_list_name(false, 0)));
  platform::set_accessible_name(emote_, u8("表情"));
  platform::set_accessible_name(input_, u8("发表评论"));
  platform::set_accessible_name(send_, u8("发表"));
  platform::set_accessible_name(close, u8("关闭"));
  platform::set_mnemonic_target(sort_label, sort_);
  platform::set_mnemonic_target(input_label, input_);

  auto* sort_row = new wxBoxSizer(wxHORIZONTAL);
  sort_row->Add(sort_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  sort_row->Add(sort_, 0, wxALL, 5);
  auto* input_row = new wxBoxSizer(wxHORIZONTAL);
  input_row->Add(input_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  input_row->Add(input_, 1, wxALL, 5);
  input_row->Add(send_, 0, wxALL, 5);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(status_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  bottom->Add(close, 0, wxALL, 5);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(sort_row, 0, wxEXPAND);
  column->Add(heading_, 0, wxALL, 5);
  column->Add(list_->control(), 1, wxEXPAND | wxALL, 5);
  column->Add(emote_, 0, wxALL, 5);
  column->Add(input_row, 0, wxEXPAND);
  column->Add(bottom, 0, wxEXPAND);
  SetSizer(column);
  // Keyboard order: list, sort, input, send, emotes, close.
  sort_->MoveAfterInTabOrder(list_->control());
  input_->MoveAfterInTabOrder(sort_);
  send_->MoveAfterInTabOrder(input_);
  emote_->MoveAfterInTabOrder(send_);
  close->MoveAfterInTabOrder(emote_);

  // Both members are public and get their real behaviour here, so a test can replace them once the
  // dialog is built.
  pick_emote = [this] { return pick_emote_over(this, shell_); };
  choose_from_menu = [this](wxMenu& menu) { return GetPopupMenuSelectionFromUser(menu); };

  // Only keys without a meaning here are skipped on to the default handling. Page Up works at the
  // top level alone: when pages have been appended, `current_page_` is above 1 and the list starts
  // over from page 1.
  list_->on_key_down = [this](wxKeyEvent& e) {
    switch (e.GetKeyCode()) {
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER: on_load_replies(); break;
      case WXK_BACK: on_back_to_parent(); break;
      case WXK_PAGEDOWN: load_next_page(); break;
      case WXK_PAGEUP:
        if (!current_root_rpid_ && current_page_ > 1) load_page(1);
        break;
      default: e.Skip();
    }
  };
  list_->on_activated = [this](int) { on_load_replies(); };
  list_->on_context_menu = [this](int) { on_context_menu(); };
  sort_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { load_page(1); });
  send_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_send(); });
  input_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_send(); });
  emote_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_emote(); });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { check_scroll_bottom(); });
  // The char hook sees Escape before the focused control does. It closes the dialog from any
  // depth, whereas Backspace in the list climbs one level at a time.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE)
      end_dialog(wxID_CANCEL);
    else
      e.Skip();
  });

  CentreOnScreen();
  // The scroll position is polled twice a second. Ticks that come before the first page has
  // arrived do nothing, since `loading_` is set and the list is empty.
  timer_.Start(500);
  load_page(1);
  list_->set_focus();
}

CommentsDialog::~CommentsDialog() { timer_.Stop(); }

// EndModal is valid only while the dialog runs modally. Shown any other way, the dialog is merely
// hidden with its return code set, and its owner still has to destroy it.
void CommentsDialog::end_dialog(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

std::string CommentsDialog::status_text() const { return to_utf8(status_->GetLabel()); }

// The label and the announcer get the same finished text; `said.heard` tells the announcer how to
// treat it.
void CommentsDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  const std::string text = said.with(detail);
  status_->SetLabel(u8(text));
  announcer_.announce(text, said.heard);
}

void CommentsDialog::name_level(bool thread, std::int64_t replies) {
  heading_->SetLabel(u8(social::level_heading(thread)));
  platform::set_accessible_name(list_->control(), u8(social::level_list_name(thread, replies)));
}

// Appends without clearing. A caller that shows a fresh level clears the list first, and each
// caller has to keep `comments_data_` in step with the rows added here.
void CommentsDialog::fill_rows(const std::vector<Json>& records) {
  for (const auto& r : records) {
    std::vector<wxString> cells;
    for (auto& c : social::comment_row_cells(r)) cells.push_back(u8(c));
    list_->append_row(cells);
  }
}

// The pointer leads into `comments_data_` and is good only until that vector changes. Callers
// therefore take what they need from the record before they open a dialog or start background
// work. Null means no selection or a row without a record.
const Json* CommentsDialog::selected_record() const {
  int row = list_->selected_index();
  if (row < 0 || static_cast<std::size_t>(row) >= comments_data_.size()) return nullptr;
  return &comments_data_[static_cast<std::size_t>(row)];
}

// At least 1, so the sum in check_scroll_bottom always counts some row as visible.
int CommentsDialog::visible_rows() const { return std::max(1, list_->control()->GetCountPerPage()); }

// `op` is a CommentOp cast to int. The rules decide whether the failure has a status line, a box,
// both or neither. While one box is pending or open, a further failure gets its status line only,
// and then as kFailed, because no box will carry it.
void CommentsDialog::report_failure(int op, const std::string& error) {
  auto report = social::comment_failure(static_cast<CommentOp>(op), error);
  const bool boxed = report.box && !error_dialog_open_;
  if (report.status) set_status(boxed ? kFailedInABox : kFailed, *report.status);
  if (!boxed) return;
  // Set before the box is queued, not when it opens, so that a second failure arriving in between
  // cannot queue another.
  error_dialog_open_ = true;
  // Deferred so that the failing callback returns before the box opens. The text is copied into
  // the lambda because `report` is gone by then.
  CallAfter([this, box = *report.box] {
    shell_.dialogs->message(this, u8(box), u8("错误"), BoxKind::Error);
    error_dialog_open_ = false;
  });
}

// With `append` false the page replaces the rows; with it true the page goes below them. A call
// made while another load runs is dropped, not queued.
void CommentsDialog::load_page(std::int64_t page, bool append, bool quiet) {
  if (loading_) return;
  loading_ = true;
  announcer_.begin_event();
  // A fresh page counts as current at once, an appended one only when its rows have arrived. A
  // failed append of page 4 thus leaves 3 as the current page, and the next attempt asks for 4
  // again.
  if (!append) current_page_ = page;
  if (append)
    set_status(quiet ? kLoadingPageByItself : kLoadingPage, std::to_string(page));
  else
    set_status(kLoading);
  // The sort order is read here, on the UI thread, and the worker gets copies of all it needs, so
  // it never touches the dialog.
  int sort = social::comment_sort_value(sort_->GetSelection());
  auto client = shell_.client;
  std::int64_t aid = aid_;
  ui::run_in_background(
      this, [client, aid, page, sort] { return page_of(client->get_video_comments(aid, 1, static_cast<int>(page), 20, sort)); },
      [this, page, append, quiet](Page p) {
        total_count_ = p.total;
        if (!append) {
          list_->clear();
          comments_data_.clear();
        }
        // Rows are drawn before the records are stored, since the loop after this moves them out
        // of `p`.
        fill_rows(p.records);
        for (auto& r : p.records) comments_data_.push_back(std::move(r));
        if (append) current_page_ = page;
        // Only a fresh page moves the cursor to the first row. An append leaves selection and
        // focus alone, so the user's reading place is kept.
        if (!append && list_->row_count() > 0) {
          list_->select(0);
          list_->focus_row(0);
          list_->ensure_visible(0);
        }
        set_status(quiet ? kLoadedByItself : kLoaded,
                   append ? social::page_appended_status(page, comments_data_.size(), total_count_)
                          : social::page_loaded_status(page, total_count_));
        loading_ = auto_loading_ = false;
      },
      [this](const ui::WorkError& e) {
        // Both flags have to be cleared on failure too; if either stayed set, check_scroll_bottom
        // and load_next_page would return early from then on.
        loading_ = auto_loading_ = false;
        report_failure(static_cast<int>(CommentOp::Page), e.message);
      },
      shell_.gate);
}

// Runs on each timer tick. Threads are left out, because the pages fetched here are top-level ones
// and would land among the replies.
void CommentsDialog::check_scroll_bottom() {
  if (loading_ || auto_loading_ || current_root_rpid_ || list_->row_count() == 0) return;
  // Loading starts when the view's end comes within three rows of the list's end. With 20 rows and
  // 10 visible, top row 6 gives 16 < 17 and returns, while top row 7 gives 17 and loads.
  if (list_->top_row() + visible_rows() < list_->row_count() - 3) return;
  // Unscrolled, the end is near only because the rows do not fill the view
  // yet: such pages come by themselves and are not worth hearing.
  append_page(list_->top_row() == 0);
}

// Page Down asks for the next page wherever the list is scrolled, and since the user asked, the
// load is not quiet.
void CommentsDialog::load_next_page() {
  if (loading_ || auto_loading_ || current_root_rpid_) return;
  append_page(false);
}

// Callers have to check `loading_` first. load_page would otherwise return at once and leave
// `auto_loading_` set with no callback to clear it. With three pages in all and page 2 current,
// page 3 is fetched; with page 3 current nothing happens.
void CommentsDialog::append_page(bool quiet) {
  if (current_page_ < social::comment_page_count(total_count_)) {
    auto_loading_ = true;
    load_page(current_page_ + 1, true, quiet);
  }
}

void CommentsDialog::on_load_replies() {
  const Json* rec = selected_record();
  if (!rec) return;
  // Leaves before anything is pushed, so a comment without replies keeps the level and the way
  // back as they were.
  if (social::comment_reply_count(*rec) == 0) {
    shell_.dialogs->message(this, u8("该评论没有回复"), u8("提示"), BoxKind::Information);
    return;
  }
  std::int64_t rpid = service::int_at(*rec, "rpid");
  // The level is copied, not moved, because its rows stay on screen until the thread arrives. It
  // is saved before `current_root_rpid_` changes; an empty root in a saved level marks the top
  // level.
  reply_stack_.push_back({comments_data_, current_root_rpid_, current_page_, list_->selected_index(),
                          list_->top_row()});
  current_root_rpid_ = rpid;
  load_replies_page(rpid, 1);
}

// Replaces the rows with one page of a thread. `total_count_` is deliberately not touched: it
// keeps the count of the top level, which on_back_to_parent needs for its title and status.
void CommentsDialog::load_replies_page(std::int64_t root_rpid, std::int64_t page) {
  if (loading_) return;
  loading_ = true;
  announcer_.begin_event();
  current_page_ = page;
  set_status(kLoadingThread);
  auto client = shell_.client;
  std::int64_t aid = aid_;
  ui::run_in_background(
      this, [client, aid, root_rpid, page] { return page_of(client->get_comment_replies(aid, root_rpid, static_cast<int>(page), 20)); },
      [this, page](Page p) {
        // Named before its rows come: the screen reader reads the list, by
        // its new name, as its first row comes.
        name_level(true, p.total);
        list_->clear();
        comments_data_.clear();
        fill_rows(p.records);
        for (auto& r : p.records) comments_data_.push_back(std::move(r));
        if (list_->row_count() > 0) {
          list_->select(0);
          list_->ensure_visible(0);
          // Focus waits until the pending events have been handled. The list may have been emptied
          // by then, hence the second look at the row count.
          CallAfter([this] {
            if (list_->row_count() == 0) return;
            list_->focus_row(0);
            list_->set_focus();
          });
        }
        SetTitle(u8(social::thread_title(page, p.total)));
        // Orca does not read a dialog's new title; the list's name carries
        // the count, read with its first row.
        set_status(list_->row_count() > 0 ? kThreadLoaded : kLoaded, social::thread_status(page, p.total));
        loading_ = false;
      },
      [this](const ui::WorkError& e) {
        loading_ = false;
        report_failure(static_cast<int>(CommentOp::Thread), e.message);
      },
      shell_.gate);
}

// Restores the level above from memory, with its selection and scroll position. At the top level
// there is nothing to return to, and the dialog closes.
void CommentsDialog::on_back_to_parent() {
  if (loading_) return;
  if (reply_stack_.empty()) {
    end_dialog(wxID_CANCEL);
    return;
  }
  // Marks the dialog busy while rows and records are out of step, so that no page load starts in
  // between.
  loading_ = true;
  announcer_.begin_event();
  try {
    // Moved out before the pop, which destroys the stack's own entry.
    Level level = std::move(reply_stack_.back());
    reply_stack_.pop_back();
    comments_data_ = std::move(level.comments);
    current_root_rpid_ = level.root_rpid;
    current_page_ = level.page;
    bool thread = current_root_rpid_.has_value();
    name_level(thread, static_cast<std::int64_t>(comments_data_.size()));
    list_->control()->Freeze();
    list_->clear();
    fill_rows(comments_data_);
    list_->control()->Thaw();
    int rows = list_->row_count();
    if (rows > 0) {
      // Saved positions are clamped to the rows that exist: with 5 rows, 9 becomes 4 and -1
      // becomes 0.
      int sel = std::clamp(level.selected_index, 0, rows - 1);
      // The old top row is brought into view first and the selected row last, so the selection is
      // sure to be visible even where the two disagree.
      list_->ensure_visible(std::clamp(level.top_index, 0, rows - 1));
      list_->select(sel);
      list_->ensure_visible(sel);
      list_->focus_row(sel);
      list_->set_focus();
    }
    SetTitle(u8(social::restored_title(thread, comments_data_.size(), current_page_, total_count_)));
    set_status(thread && rows > 0 ? kThreadLoaded : kLoaded,
               social::restored_status(thread, comments_data_.size(), current_page_, total_count_));
  } catch (const std::exception& e) {
    set_status(kBackFailed, e.what());
  }
  // Reached after success and after a caught exception alike, so the dialog does not stay busy.
  loading_ = false;
}

// A thread starts again at its first page. At the top level the current page replaces the whole
// list: after appending up to page 3, the reload shows page 3 alone. Like any load, it is dropped
// while another one runs.
void CommentsDialog::reload_level() {
  if (current_root_rpid_)
    load_replies_page(*current_root_rpid_, 1);
  else
    load_page(current_page_);
}

// Both directions share this path. The rpid is copied out first, because the record may be gone
// when the worker runs. A failure goes straight to a box, without the status line that
// report_failure would write.
void CommentsDialog::on_like(bool like) {
  const Json* rec = selected_record();
  if (!rec) return;
  std::int64_t rpid = service::int_at(*rec, "rpid");
  auto client = shell_.client;
  std::int64_t aid = aid_;
  ui::run_in_background(
      this, [client, aid, rpid, like] { client->like_comment(aid, 1, rpid, like); },
      [this, like] {
        shell_.dialogs->message(this, u8(like ? "点赞成功" : "取消点赞成功"), u8("成功"), BoxKind::Information);
        reload_level();
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8("操作失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
      },
      shell_.gate);
}

void CommentsDialog::on_reply() {
  const Json* rec = selected_record();
  if (!rec) return;
  // The target is fixed before the question is asked. While the user types, the timer can append a
  // page and reallocate `comments_data_`, so `rec` is not used after the dialog.
  auto target = social::reply_target(*rec);
  auto answer = shell_.dialogs->ask_text(this, u8(social::reply_prompt(*rec)), u8("回复评论"));
  // Cancelling ends quietly, while an answer of nothing but blanks is told to the user.
  if (!answer) return;
  std::string text = social::trim(to_utf8(*answer));
  if (text.empty()) {
    shell_.dialogs->message(this, u8("回复内容不能为空"), u8("提示"), BoxKind::Warning);
    return;
  }
  announcer_.begin_event();
  auto client = shell_.client;
  std::int64_t aid = aid_;
  ui::run_in_background(
      this, [client, aid, text, target] { client->send_comment(aid, 1, text, target.root, target.parent); },
      [this] {
        shell_.dialogs->message(this, u8("回复成功"), u8("成功"), BoxKind::Information);
        reload_level();
      },
      [this](const ui::WorkError& e) { report_failure(static_cast<int>(CommentOp::Reply), e.message); },
      shell_.gate);
}

void CommentsDialog::on_delete() {
  const Json* rec = selected_record();
  if (!rec) return;
  // Read before the question for the same reason as in on_reply: the answer must apply to the
  // comment that was selected when it was asked.
  std::int64_t rpid = service::int_at(*rec, "rpid");
  if (!shell_.dialogs->ask_yes_no_default_no(this, u8("确定要删除这条评论吗?删除后无法恢复!"), u8("确认删除")))
    return;
  announcer_.begin_event();
  auto client = shell_.client;
  std::int64_t aid = aid_;
  ui::run_in_background(
      this, [client, aid, rpid] { client->delete_comment(aid, 1, rpid); },
      [this] {
        shell_.dialogs->message(this, u8("删除成功"), u8("成功"), BoxKind::Information);
        reload_level();
      },
      [this](const ui::WorkError& e) { report_failure(static_cast<int>(CommentOp::Delete), e.message); },
      shell_.gate);
}

void CommentsDialog::on_send() {
  std::string text = social::trim(to_utf8(input_->GetValue()));
  if (text.empty()) {
    shell_.dialogs->message(this, u8("请输入评论内容"), u8("提示"), BoxKind::Warning);
    return;
  }
  // Both callbacks have to enable the button again. The field is cleared only on success, so a
  // failed comment can be sent again without retyping.
  send_->Disable();
  // A press is news of its own: the same failure again is heard again.
  announcer_.begin_event();
  auto client = shell_.client;
  std::int64_t aid = aid_;
  ui::run_in_background(
      this, [client, aid, text] { client->send_comment(aid, 1, text); },
      [this] {
        send_->Enable();
        shell_.dialogs->message(this, u8("评论发表成功"), u8("成功"), BoxKind::Information);
        input_->Clear();
        load_page(1);
        input_->SetFocus();
      },
      [this](const ui::WorkError& e) {
        send_->Enable();
        report_failure(static_cast<int>(CommentOp::Send), e.message);
      },
      shell_.gate);
}

void CommentsDialog::on_emote() {
  // An empty `pick_emote` counts as no pick. use_picked_emote receives the result either way,
  // along with the ways to send a comment and to reload the first page.
  auto picked = pick_emote ? pick_emote() : std::nullopt;
  auto client = shell_.client;
  std::int64_t aid = aid_;
  use_picked_emote(
      this, shell_, input_, picked,
      [client, aid](const std::string& text) { client->send_comment(aid, 1, text); },
      [this] { load_page(1); });
}

void CommentsDialog::on_context_menu() {
  const Json* rec = selected_record();
  if (!rec) return;
  // A copy, because the own-user query takes time and the list may be refilled before it answers.
  Json record = *rec;
  auto client = shell_.client;
  // The own-user query decides "删除评论"; a failed query leaves it out.
  auto show = [this, record](bool own) {
    // The menu's handlers read the selection afresh, so the menu opens only if the selected record
    // still equals the one the query was about. Otherwise `own` could describe one comment and the
    // deletion hit another.
    const Json* now = selected_record();
    if (!now || *now != record) return;
    wxMenu menu;
    menu.Append(ID_LIKE, u8("点赞"));
    menu.Append(ID_UNLIKE, u8("取消点赞"));
    menu.AppendSeparator();
    menu.Append(ID_REPLY, u8("回复"));
    if (own) {
      menu.AppendSeparator();
      menu.Append(ID_DELETE, u8("删除评论"));
    }
    // A dismissed menu gives wxID_NONE and does nothing.
    switch (choose_from_menu(menu)) {
      case ID_LIKE: on_like(true); break;
      case ID_UNLIKE: on_like(false); break;
      case ID_REPLY: on_reply(); break;
      case ID_DELETE: on_delete(); break;
      default: break;
    }
  };
  ui::run_in_background(
      this, [client, record] { return social::is_own_comment(record, client->get_user_info()); },
      [show](bool own) { show(own); }, [show](const ui::WorkError&) { show(false); }, shell_.gate);
}

}  // namespace vorlent::app
