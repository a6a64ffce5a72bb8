#pragma once
// The comments of one video: pages of top-level comments, reply threads,
// likes, replies, deletion, new comments and emotes.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ports/emote_port.h"
#include "app/shell/shell.h"
#include "ui/announcer.h"

class wxChoice;
class wxMenu;

namespace vorlent::app {

class CommentsDialog : public wxDialog {
 public:
  CommentsDialog(wxWindow* parent, Shell& shell, std::int64_t aid, const std::string& title);
  ~CommentsDialog() override;

  // A quiet load only shows its status texts.
  void load_page(std::int64_t page, bool append = false, bool quiet = false);
  void check_scroll_bottom();
  void load_next_page();
  void on_load_replies();
  void load_replies_page(std::int64_t root_rpid, std::int64_t page);
  void on_back_to_parent();
  void on_like(bool like);
  void on_reply();
  void on_delete();
  void on_send();
  void on_emote();
  // The comment menu for the selected row (after the own-user query).
  void on_context_menu();

  // Seams: the picker and the menu's choice (the chosen id, or wxID_NONE).
  std::function<std::optional<PickedEmote>()> pick_emote;
  std::function<int(wxMenu&)> choose_from_menu;

  // For tests.
  MainList& list() { return *list_; }
  wxTextCtrl* input() const { return input_; }
  wxButton* send_button() const { return send_; }
  wxChoice* sort_choice() const { return sort_; }
  std::string status_text() const;
  bool busy() const { return loading_ || auto_loading_; }
  std::int64_t current_page() const { return current_page_; }
  std::size_t depth() const { return reply_stack_.size(); }
  bool error_box_open() const { return error_dialog_open_; }

  static constexpr int ID_LIKE = wxID_HIGHEST + 401;
  static constexpr int ID_UNLIKE = wxID_HIGHEST + 402;
  static constexpr int ID_REPLY = wxID_HIGHEST + 403;
  static constexpr int ID_DELETE = wxID_HIGHEST + 404;

 private:
  // The window's status line. A page, a thread or a level being fetched is
  // its status; what came of it, a count or a failure, is the result. A page
  // that comes by itself as the list scrolls is shown only, both ways.
  static constexpr std::string_view kNextPage = "加载第 {} 页...";
  static constexpr ui::StatusText kLoading{"加载中...", ui::Heard::Progress};
  static constexpr ui::StatusText kLoadingPage{kNextPage, ui::Heard::Progress};
  static constexpr ui::StatusText kLoadingPageByItself{kNextPage, ui::Heard::Quiet};
  static constexpr ui::StatusText kLoadingThread{"加载楼中楼...", ui::Heard::Progress};
  // The count of a page, a thread or a level, from comment_rules.
  static constexpr ui::StatusText kLoaded{"{}", ui::Heard::Result};
  static constexpr ui::StatusText kLoadedByItself{"{}", ui::Heard::Quiet};
  // A thread's count, which the list's name carries and Orca reads with its
  // first row; said only when the thread has no row.
  static constexpr ui::StatusText kThreadLoaded{"{}", ui::Heard::Carried};
  static constexpr ui::StatusText kBackFailed{"返回失败: {}", ui::Heard::Result};
  // A failure's line, from comment_rules; the box that follows says it.
  static constexpr ui::StatusText kFailed{"{}", ui::Heard::Result};
  static constexpr ui::StatusText kFailedInABox{"{}", ui::Heard::Carried};

  struct Level {
    std::vector<service::Json> comments;
    std::optional<std::int64_t> root_rpid;
    std::int64_t page = 1;
    int selected_index = 0;
    int top_index = 0;
  };
  // Shows `said` (with `detail` in it) and says it as its kind allows.
  void set_status(const ui::StatusText& said, const std::string& detail = {});
  // An append, quiet while it only fills the view (see check_scroll_bottom).
  void append_page(bool quiet);
  void end_dialog(int code);
  void fill_rows(const std::vector<service::Json>& records);
  // The heading and the list's name for the level shown.
  void name_level(bool thread, std::int64_t replies);
  void reload_level();
  // A failure of a filtered operation: status and, when allowed, one box.
  void report_failure(int op, const std::string& error);
  int visible_rows() const;
  const service::Json* selected_record() const;

  Shell& shell_;
  std::int64_t aid_;
  wxStaticText* heading_ = nullptr;
  MainList* list_ = nullptr;
  wxChoice* sort_ = nullptr;
  wxTextCtrl* input_ = nullptr;
  wxButton* send_ = nullptr;
  wxButton* emote_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxTimer timer_;
  ui::Announcer announcer_;

  std::int64_t current_page_ = 1;
  std::int64_t total_count_ = 0;
  bool loading_ = false;
  bool auto_loading_ = false;
  bool error_dialog_open_ = false;
  std::vector<service::Json> comments_data_;
  std::optional<std::int64_t> current_root_rpid_;
  std::vector<Level> reply_stack_;
};

}  // namespace vorlent::app
