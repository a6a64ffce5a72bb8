#pragma once
// The profile sheet of one user: one read-only text, with follow, private
// message and VIP claims where they apply.
#include <wx/dialog.h>

#include <functional>
#include <optional>
#include <string>

#include "app/shell/shell.h"

class wxButton;
class wxTextCtrl;

namespace vorlent::app {

class UserInfoDialog : public wxDialog {
 public:
  UserInfoDialog(wxWindow* parent, Shell& shell, service::Json user_info,
                 bool show_follow_button = false, bool is_self = false);

  void load_detail_info();
  void load_follow_status();
  void on_toggle_follow();
  void on_send_message();
  void _open_message_dialog(std::int64_t talker_id, const std::string& talker_name,
                            std::int64_t my_uid, const std::string& my_name);
  void on_daily_signin();
  void on_close();

  // Opens the conversation (modal by default); tests look instead.
  std::function<void(std::int64_t talker_id, const std::string& talker_name, std::int64_t my_uid,
                     const std::string& my_name)>
      open_conversation;

  // For tests.
  std::string text() const;
  wxButton* follow_button() const { return follow_; }
  wxButton* vip_button() const { return vip_; }
  std::optional<std::int64_t> follow_status() const { return follow_status_; }
  bool counts_loaded() const { return counts_loaded_; }

 private:
  void relabel_follow();
  Shell& shell_;
  service::Json info_;
  wxTextCtrl* text_ = nullptr;
  wxButton* follow_ = nullptr;
  wxButton* message_ = nullptr;
  wxButton* vip_ = nullptr;
  std::optional<std::int64_t> follow_status_;
  bool counts_loaded_ = false;
};

}  // namespace vorlent::app
