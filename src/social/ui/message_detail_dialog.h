#pragma once
// The private conversation with one user: two lines per message, older
// messages on request, a 5 s poll, send, emotes, pictures, copy, recall.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/ports/emote_port.h"
#include "app/shell/shell.h"
#include "social/message_rules.h"
#include "social/picture_fetch.h"
#include "ui/announcer.h"

class wxImage;
class wxListBox;
class wxMenu;

namespace vorlent::app {

class MessageDetailDialog : public wxDialog {
 public:
  MessageDetailDialog(wxWindow* parent, Shell& shell, std::int64_t talker_id, std::string talker_name,
                      std::int64_t my_uid, std::string my_name);
  ~MessageDetailDialog() override;

  void load_messages(bool append = false);
  void update_list(bool append = false);
  void on_load_more();
  void on_send();
  void on_select_emote();
  void on_poll_timer();
  void on_msg_context_menu();
  void on_close();
  void open_current_msg();
  void show_image(const std::string& content);
  void _show_image_dialog(std::shared_ptr<social::TempPicture> picture);
  void on_copy_message(const service::Json& msg);
  void copy_image_from_url(const std::string& url);
  void _copy_image_to_clipboard(std::shared_ptr<social::TempPicture> picture);
  void on_recall_message(const service::Json& msg);
  void play_sent_sound();
  void play_recv_sound();

  // Seams: the picker, the menu's choice, the picture viewer.
  std::function<std::optional<PickedEmote>()> pick_emote;
  std::function<int(wxMenu&)> choose_from_menu;
  std::function<void(const wxImage&)> view_picture;
  std::function<void(const std::string& name)> play;
  std::function<std::int64_t()> unix_now;

  // For tests.
  wxListBox* list() const { return list_; }
  wxTextCtrl* input() const { return input_; }
  wxButton* send_button() const { return send_; }
  wxButton* more_button() const { return more_; }
  std::string status_text() const;
  bool loading() const { return loading_; }
  int polls_running() const { return polls_running_; }
  const std::vector<service::Json>& messages() const { return held_.messages; }
  const service::Json* message_at_line(int line) const;

  static constexpr int ID_COPY = wxID_HIGHEST + 501;
  static constexpr int ID_RECALL = wxID_HIGHEST + 502;
  static constexpr int ID_VIEW = wxID_HIGHEST + 503;

 private:
  // The conversation's status line. A load or a send under way is its
  // status, replaced as it moves on; what the load found is the result.
  static constexpr ui::StatusText kLoading{"加载中...", ui::Heard::Progress};
  static constexpr ui::StatusText kSending{"发送中...", ui::Heard::Progress};
  static constexpr std::string_view kCountText = "共 {} 条消息";
  static constexpr ui::StatusText kCount{kCountText, ui::Heard::Result};
  // A poll that brought messages: its newest line is said, not the count.
  static constexpr ui::StatusText kPolledCount{kCountText, ui::Heard::Quiet};
  static constexpr ui::StatusText kLoadFailed{"加载失败: {}", ui::Heard::Result};
  // The box says it.
  static constexpr ui::StatusText kSendFailed{"发送失败: {}", ui::Heard::Carried};

  // Shows `said` (with `detail` in it) and says it as its kind.
  void set_status(const ui::StatusText& said, const std::string& detail = {});
  void fetch_picture(const std::string& url, bool copy);

  Shell& shell_;
  std::int64_t talker_id_;
  std::string talker_name_;
  std::int64_t my_uid_;
  std::string my_name_;
  wxListBox* list_ = nullptr;
  wxTextCtrl* input_ = nullptr;
  wxButton* send_ = nullptr;
  wxButton* more_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxTimer poll_timer_;

  bool loading_ = false;
  int polls_running_ = 0;
  std::int64_t min_seqno_ = 0;
  // Built on workers and handed over whole on the GUI thread.
  social::HeldMessages held_;
  std::vector<std::size_t> msg_index_map_;
  std::vector<std::string> spoken_lines_;  // what the screen reader is told of each line
};

}  // namespace vorlent::app
