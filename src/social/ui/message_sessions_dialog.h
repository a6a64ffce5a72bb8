#pragma once
// The private-message inbox: one line per conversation.
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "ui/announcer.h"

class wxListBox;
class wxMenu;

namespace vorlent::app {

class MessageSessionsDialog : public wxDialog {
 public:
  MessageSessionsDialog(wxWindow* parent, Shell& shell, std::int64_t my_uid, std::string my_name);

  void load_sessions();
  void update_list();
  void on_refresh();
  void on_open_session();
  void on_delete_session();
  void on_context_menu();

  // Seams: the menu's choice and the conversation opener (modal by default).
  std::function<int(wxMenu&)> choose_from_menu;
  std::function<void(std::int64_t talker_id, const std::string& talker_name)> open_conversation;

  // For tests.
  wxListBox* list() const { return list_; }
  std::string status_text() const;
  bool loading() const { return loading_; }
  const std::vector<service::Json>& sessions() const { return sessions_; }

  static constexpr int ID_OPEN = wxID_HIGHEST + 601;
  static constexpr int ID_DELETE = wxID_HIGHEST + 602;
  static constexpr int ID_REFRESH = wxID_HIGHEST + 603;

 private:
  // The list's status line: the load under way is its status, what it found
  // or why it failed the result.
  static constexpr ui::StatusText kLoading{"加载中...", ui::Heard::Progress};
  static constexpr ui::StatusText kCount{"共 {} 个会话", ui::Heard::Result};
  static constexpr ui::StatusText kLoadFailed{"加载失败: {}", ui::Heard::Result};
  void set_status(const ui::StatusText& said, const std::string& detail = {});

  const service::Json* selected_session();
  Shell& shell_;
  std::int64_t my_uid_;
  std::string my_name_;
  wxListBox* list_ = nullptr;
  wxStaticText* status_ = nullptr;
  bool loading_ = false;
  std::vector<service::Json> sessions_;
  service::Json user_cards_ = service::Json::object();
};

}  // namespace vorlent::app
