#pragma once
// The room's chat: a list that reads row by row (two rows per message), a
// one-line input and the send button. Not modal; at most one, kept by the
// room feature.
#include <wx/frame.h>

#include <memory>

#include "service/json.h"
#include "sync/room_connection.h"

class wxTextCtrl;
class wxButton;

namespace vorlent::app {

class MainList;
class SyncFeature;

class SyncMessageDialog : public wxFrame {
 public:
  SyncMessageDialog(wxWindow* parent, SyncFeature& room, std::shared_ptr<sync::RoomConnection> websocket);

  // One "chat_message" frame: the name and time row, then the text row.
  void add_message(const service::Json& frame, bool play_sound = false);
  void load_history(const service::Json& messages);
  void focus_input();

  MainList& message_list() const { return *message_list_; }
  wxTextCtrl* input_text() const { return input_text_; }
  wxButton* send_button() const { return send_button_; }
  void on_send();

 private:
  void on_text_changed();
  void on_char_hook(wxKeyEvent& event);
  void on_close(wxCloseEvent& event);

  SyncFeature& room_;
  std::shared_ptr<sync::RoomConnection> websocket_;
  wxWindow* parent_frame_;
  MainList* message_list_ = nullptr;
  wxTextCtrl* input_text_ = nullptr;
  wxButton* send_button_ = nullptr;
  bool sending_ = false;
};

}  // namespace vorlent::app
