/*
 * Shows one private conversation and keeps it current. Loads, timer polls and sends copy what they
 * need, run on a worker and come back in a callback. held_ is the source of the list: update_list
 * turns its messages into lines and rebuilds the map through which the selection, the menu and the
 * picture actions find their message. loading_ keeps loads from overlapping and makes polls give
 * way to them. Pictures are fetched to a temporary file, decoded, and then shown or copied.
 */
#include "social/ui/message_detail_dialog.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <ctime>
#include <iterator>

#include "common/log.h"
#include "ui/announcer.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/focus_keeper.h"
#include "platform/ui/list_cursor.h"
#include "service/bili_api.h"
#include "social/text_cuts.h"
#include "social/ui/emote_input.h"
#include "social/ui/picture_viewer_dialog.h"
#include "ui/background.h"

namespace vorlent::app {

using service::Json;

namespace {

// What a load's worker hands to its callback: a complete new state, moved into the dialog in one
// step.
struct Loaded {
  social::HeldMessages held;
  std::int64_t min_seqno = 0;
  bool has_more = false;
};

// Moves the messages out of the reply, so the reply's "messages" must not be read afterwards. A
// missing or non-array value gives an empty vector.
std::vector<Json> batch_of(Json& reply) {
  std::vector<Json> out;
  Json& list = reply["messages"];
  if (list.is_array())
    for (auto& m : list) out.push_back(std::move(m));
  return out;
}

// A picture decoded from its file; invalid when it cannot be read.
wxImage decode_picture(const std::filesystem::path& file) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
  // Silences wx's own error reports during the read, so an unreadable file shows only as an
  // invalid image and the caller tells the user.
  wxLogNull quiet;
  wxImage image;
  image.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_ANY);
  return image;
}

}  // namespace

MessageDetailDialog::MessageDetailDialog(wxWindow* parent, Shell& shell, std::int64_t talker_id,
                                         std::string talker_name, std::int64_t my_uid, std::string my_name)
    : wxDialog(parent, wxID_ANY, u8("与 " + talker_name + " 的对话"), wxDefaultPosition,
               wxSize(700, 600), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      shell_(shell),
      talker_id_(talker_id),
      talker_name_(std::move(talker_name)),
      my_uid_(my_uid),
      my_name_(std::move(my_name)),
      poll_timer_(this) {
  auto* heading = new wxStaticText(this, wxID_ANY, u8("消息"));
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
  auto* emote = new wxButton(this, wxID_ANY, u8("表情"));
  auto* input_label = new wxStaticText(this, wxID_ANY, u8("输入"));
  input_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_PROCESS_ENTER);
  send_ = new wxButton(this, wxID_ANY, u8("发送"));
  send_->Disable();
  more_ = new wxButton(this, wxID_ANY, u8("加载更多"));
  status_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  auto* close = new wxButton(this, wxID_ANY, u8("关闭"));
  platform::set_accessible_name(list_, u8("消息"));
  platform::set_accessible_name(emote, u8("表情"));
  platform::set_accessible_name(input_, u8("输入"));
  platform::set_accessible_name(send_, u8("发送"));
  platform::set_accessible_name(more_, u8("加载更多"));
  platform::set_accessible_name(close, u8("关闭"));
  platform::set_mnemonic_target(heading, list_);
  platform::set_mnemonic_target(input_label, input_);
  // A send disables "发送": the user writes on.
  platform::set_focus_while_disabled(send_, input_);

  auto* emote_row = new wxBoxSizer(wxHORIZONTAL);
  emote_row->Add(emote, 0, wxALL, 5);
  auto* input_row = new wxBoxSizer(wxHORIZONTAL);
  input_row->Add(input_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  input_row->Add(input_, 1, wxALL, 5);
  input_row->Add(send_, 0, wxALL, 5);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(more_, 0, wxALL, 5);
  bottom->Add(status_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  bottom->Add(close, 0, wxALL, 5);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(heading, 0, wxALL, 5);
  column->Add(list_, 1, wxEXPAND | wxALL, 5);
  column->Add(emote_row, 0, wxEXPAND);
  column->Add(input_row, 0, wxEXPAND);
  column->Add(bottom, 0, wxEXPAND);
  SetSizer(column);

  pick_emote = [this] { return pick_emote_over(this, shell_); };
  choose_from_menu = [this](wxMenu& menu) { return GetPopupMenuSelectionFromUser(menu); };
  view_picture = [this](const wxImage& image) {
    PictureViewerDialog viewer(this, image);
    viewer.ShowModal();
  };
  // Called from poll workers too: holds the shell, which outlives the window.
  play = [shell = &shell_](const std::string& name) {
    shell->play_sound(name, name == "SentMsg.wav" ? "播放发送提示音失败: " : "播放接收提示音失败: ");
  };
  unix_now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };

  send_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_send(); });
  input_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_send(); });
  input_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // Blank text counts as empty, matching the trim in on_send: three spaces leave the button
    // disabled.
    send_->Enable(!social::trim(to_utf8(input_->GetValue())).empty());
  });
  emote->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_select_emote(); });
  more_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_load_more(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  // The window's close button, "关闭" and Escape all go through on_close, which stops the timer.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { open_current_msg(); });
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
      open_current_msg();
    else
      e.Skip();
  });
  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { on_msg_context_menu(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE)
      on_close();
    else
      e.Skip();
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_poll_timer(); });

  CentreOnScreen();
  // Started after the hooks above are set, because a poll hands play to its worker.
  poll_timer_.Start(5000);
  load_messages();
  list_->SetFocus();
}

// Covers a destruction that did not go through on_close.
MessageDetailDialog::~MessageDetailDialog() { poll_timer_.Stop(); }

std::string MessageDetailDialog::status_text() const { return to_utf8(status_->GetLabel()); }

void MessageDetailDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  const std::string text = said.with(detail);
  status_->SetLabel(u8(text));
  ui::speak_status(this, text, said.heard);
}

// Goes from a list line to its message through the map, so lines and messages need not match one
// to one. Returns null for no selection (-1) or an index outside either vector. The pointer refers
// into held_ and must not be kept past a change of its messages.
const Json* MessageDetailDialog::message_at_line(int line) const {
  if (line < 0 || static_cast<std::size_t>(line) >= msg_index_map_.size()) return nullptr;
  std::size_t i = msg_index_map_[static_cast<std::size_t>(line)];
  return i < held_.messages.size() ? &held_.messages[i] : nullptr;
}

// A plain load replaces the held messages with the fetched page; with append the page is put
// before them. A call during a running load returns at once. Both callbacks clear loading_, and
// any new way out of them must do so too, or later loads and polls would be skipped.
void MessageDetailDialog::load_messages(bool append) {
  if (loading_) return;
  loading_ = true;
  set_status(kLoading);
  auto client = shell_.client;
  std::int64_t talker = talker_id_;
  std::optional<std::int64_t> begin;
  // While min_seqno_ is 0 the request carries no starting point, just like a plain load.
  if (append && min_seqno_ != 0) begin = min_seqno_;
  // A copy, so that the worker does not read held_ while the dialog may be changing it.
  social::HeldMessages held = held_;
  ui::run_in_background(
      this,
      [client, talker, begin, append, held = std::move(held)]() mutable {
        Json reply = client->get_session_messages(talker, 1, 20, 1, 0, "web", begin);
        Loaded out;
        out.min_seqno = service::int_at(reply, "min_seqno");
        out.has_more = service::member(reply, "has_more").is_boolean() && reply["has_more"].get<bool>();
        std::int64_t max_seqno = service::int_at(reply, "max_seqno");
        std::vector<Json> batch = batch_of(reply);
        // The known numbers are carried over even when the messages are replaced, so the set does
        // not forget messages that a plain load drops from the list.
        out.held.known_seqnos = std::move(held.known_seqnos);
        for (const auto& m : batch)
          if (std::int64_t seq = social::message_seqno(m)) out.held.known_seqnos.insert(seq);
        // Noted before the move below takes the batch's contents.
        bool any = !batch.empty();
        out.held.messages = std::move(batch);
        // The fetched page goes in front: 20 fetched and 35 held give 55, with the fetched ones at
        // 0 to 19 and the former first message at 20.
        if (append)
          out.held.messages.insert(out.held.messages.end(), std::make_move_iterator(held.messages.begin()),
                                   std::make_move_iterator(held.messages.end()));
        if (any && max_seqno > 0) client->ack_session_message(talker, max_seqno);
        return out;
      },
      [this](Loaded out) {
        held_ = std::move(out.held);
        min_seqno_ = out.min_seqno;
        update_list();
        set_status(kCount, std::to_string(held_.messages.size()));
        more_->Enable(out.has_more);
        loading_ = false;
      },
      [this](const ui::WorkError& e) {
        if (e.service_error)
          set_status(kLoadFailed, e.message);
        else
          log_error("加载私信失败: " + e.message);
        loading_ = false;
      },
      shell_.gate);
}

// Rebuilds the rows, the line map and the spoken texts in one pass, so it must run after each
// change of held_.messages; otherwise message_at_line would answer from an outdated map.
void MessageDetailDialog::update_list(bool) {
  int selected = list_->GetSelection();
  auto lines = social::conversation_lines(held_.messages, my_uid_, my_name_, talker_name_);
  // Holds back repainting until Thaw, so that the emptied list is not seen while it is refilled.
  list_->Freeze();
  list_->Clear();
  wxArrayString items;
  for (const auto& l : lines.lines) items.Add(u8(l));
  if (!items.empty()) list_->Append(items);
  msg_index_map_ = std::move(lines.line_message);
  spoken_lines_ = std::move(lines.spoken);
  int count = static_cast<int>(list_->GetCount());
  if (count > 0) {
    // The selection is kept by line number. With 10 lines, a selection of 3 stays at 3, while none
    // (-1) or one past the end becomes the last line, 9.
    int line = selected >= 0 && selected < count ? selected : count - 1;
    list_->SetSelection(line);
    list_->EnsureVisible(line);
  }
  list_->Thaw();
  std::vector<wxString> names;
  for (const auto& s : spoken_lines_) names.push_back(u8(s));
  platform::name_list_rows(list_, names);
}

void MessageDetailDialog::on_load_more() { load_messages(true); }

// Merges a fresh fetch into a copy of the held state on the worker and applies the result in the
// callback. A tick during a load is skipped. polls_running_ goes up here and down in both
// callbacks.
void MessageDetailDialog::on_poll_timer() {
  if (loading_) return;
  ++polls_running_;
  auto client = shell_.client;
  std::int64_t talker = talker_id_, me = my_uid_;
  social::HeldMessages held = held_;
  auto play_received = play;
  ui::run_in_background(
      this,
      [client, talker, me, held = std::move(held), play_received]() {
        Json reply = client->get_session_messages(talker);
        std::int64_t max_seqno = service::int_at(reply, "max_seqno");
        std::vector<Json> batch = batch_of(reply);
        social::PollOutcome outcome = social::apply_poll(held, batch, me);
        if (outcome.received > 0 && play_received) play_received("RecvMsg.wav");
        if (outcome.changed && !batch.empty() && max_seqno > 0) client->ack_session_message(talker, max_seqno);
        // An empty batch does not count as a change, whatever apply_poll reports, so an empty
        // reply cannot replace the held messages.
        outcome.changed = outcome.changed && !batch.empty();
        return outcome;
      },
      [this](social::PollOutcome outcome) {
        --polls_running_;
        // A load that ran meanwhile holds the newer state.
        if (loading_) return;
        // Merged and not assigned, so numbers added since the poll took its copy are kept. This is
        // done even when the messages did not change.
        held_.known_seqnos.insert(outcome.held.known_seqnos.begin(), outcome.held.known_seqnos.end());
        if (!outcome.changed) return;
        int before = static_cast<int>(held_.messages.size());
        held_.messages = std::move(outcome.held.messages);
        update_list();
        set_status(kPolledCount, std::to_string(held_.messages.size()));
        // Growth is announced with the newest line: going from 12 to 13 messages speaks it, while
        // a change that leaves 12 only redraws and sets the status. update_list has to run first,
        // as it refreshes spoken_lines_.
        if (static_cast<int>(held_.messages.size()) > before && !spoken_lines_.empty())
          ui::speak_status(this, spoken_lines_.back(), ui::Heard::Result);
      },
      [this](const ui::WorkError& e) {
        --polls_running_;
        log_error("轮询消息失败: " + e.message);
      },
      shell_.gate);
}

void MessageDetailDialog::on_send() {
  std::string text = social::trim(to_utf8(input_->GetValue()));
  if (text.empty()) return;
  send_->Disable();
  set_status(kSending);
  auto client = shell_.client;
  std::int64_t talker = talker_id_, me = my_uid_;
  ui::run_in_background(
      this, [client, talker, text, me] { client->send_message(talker, text, me); },
      [this] {
        input_->Clear();
        send_->Disable();
        load_messages();
        play_sent_sound();
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8("发送失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
        set_status(kSendFailed, e.message);
        // A failed send leaves the typed text in the field, so the user can try again.
        send_->Enable();
      },
      shell_.gate);
}

void MessageDetailDialog::on_select_emote() {
  auto picked = pick_emote ? pick_emote() : std::nullopt;
  auto client = shell_.client;
  std::int64_t talker = talker_id_, me = my_uid_;
  use_picked_emote(
      this, shell_, input_, picked,
      [client, talker, me](const std::string& text) { client->send_message(talker, text, me); },
      [this] { load_messages(); });
}

void MessageDetailDialog::open_current_msg() {
  const Json* msg = message_at_line(list_->GetSelection());
  // Only a message of msg_type 2 is opened, as a picture; on other rows Enter and a double click
  // do nothing.
  if (!msg || service::int_at(*msg, "msg_type") != 2) return;
  show_image(service::as_text(service::member(*msg, "content")));
}

void MessageDetailDialog::show_image(const std::string& content) {
  // The content is itself text that holds JSON, so it is parsed before the URL is read. Content
  // that is not an object and a missing URL each show their own box, before any download.
  Json obj = social::parse_content(content);
  if (!obj.is_object()) {
    shell_.dialogs->message(this, u8("解析图片消息失败: 内容不是有效的JSON对象"), u8("错误"), BoxKind::Error);
    return;
  }
  std::string url = service::text_at(obj, "url");
  if (url.empty()) {
    shell_.dialogs->message(this, u8("无法获取图片URL"), u8("错误"), BoxKind::Error);
    return;
  }
  fetch_picture(url, /*copy=*/false);
}

// Viewing and copying share this download; copy picks the next step and the wording of the error.
// The callback moves its reference to the temporary picture into the next step, which decides when
// to let it go.
void MessageDetailDialog::fetch_picture(const std::string& url, bool copy) {
  auto client = shell_.client;
  ui::run_in_background(
      this, [client, url] { return social::fetch_picture(url, client->network_config()); },
      [this, copy](std::shared_ptr<social::TempPicture> picture) {
        if (copy)
          _copy_image_to_clipboard(std::move(picture));
        else
          _show_image_dialog(std::move(picture));
      },
      [this, copy](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8(copy ? "复制图片失败: " : "加载图片失败: ") + u8(e.message),
                                u8("错误"), BoxKind::Error);
      },
      shell_.gate);
}

void MessageDetailDialog::_show_image_dialog(std::shared_ptr<social::TempPicture> picture) {
  try {
    wxImage image = decode_picture(picture->path());
    if (!image.IsOk()) {
      // Released before the box, so that the file does not wait for the user to close it.
      picture.reset();
      shell_.dialogs->message(this, u8("图片加载失败"), u8("错误"), BoxKind::Error);
      return;
    }
    if (view_picture) view_picture(image);
  } catch (const std::exception& e) {
    shell_.dialogs->message(this, u8("显示图片失败: ") + u8(e.what()), u8("错误"), BoxKind::Error);
  }
  // The file goes with the last reference, here.
}

void MessageDetailDialog::on_copy_message(const Json& msg) {
  std::string url;
  // A URL returned through the second argument marks a picture to copy, and it takes precedence
  // over the text.
  std::string text = social::message_copy_text(msg, &url);
  if (!url.empty()) {
    copy_image_from_url(url);
    return;
  }
  if (text.empty()) return;
  if (wxTheClipboard->Open()) {
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(u8(text)));
    wxTheClipboard->Close();
  }
}

void MessageDetailDialog::copy_image_from_url(const std::string& url) { fetch_picture(url, /*copy=*/true); }

void MessageDetailDialog::_copy_image_to_clipboard(std::shared_ptr<social::TempPicture> picture) {
  try {
    wxImage image = decode_picture(picture->path());
    // The decoded image is held in memory, so the file is no longer needed for the clipboard.
    picture.reset();
    if (!image.IsOk()) {
      shell_.dialogs->message(this, u8("图片加载失败"), u8("错误"), BoxKind::Error);
      return;
    }
    if (wxTheClipboard->Open()) {
      wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
      wxTheClipboard->Close();
    }
  } catch (const std::exception& e) {
    shell_.dialogs->message(this, u8("复制图片到剪贴板失败: ") + u8(e.what()), u8("错误"), BoxKind::Error);
  }
}

void MessageDetailDialog::on_recall_message(const Json& msg) {
  const Json& key = service::member(msg, "msg_key");
  // A null key and a numeric 0 are refused before any request is made; a key of another type, such
  // as a string, is passed on unchanged.
  if (key.is_null() || (key.is_number() && service::as_int(key) == 0)) {
    shell_.dialogs->message(this, u8("无法获取消息key"), u8("错误"), BoxKind::Error);
    return;
  }
  auto client = shell_.client;
  std::int64_t talker = talker_id_;
  // Copied because key refers into the message, which may be gone by the time the worker runs.
  Json msg_key = key;
  ui::run_in_background(
      this, [client, talker, msg_key] { client->recall_message(talker, msg_key); },
      [this] {
        shell_.dialogs->message(this, u8("撤回成功"), u8("提示"), BoxKind::Information);
        load_messages();
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(this, u8("撤回失败: ") + u8(e.message), u8("错误"), BoxKind::Error);
      },
      shell_.gate);
}

void MessageDetailDialog::on_msg_context_menu() {
  const Json* found = message_at_line(list_->GetSelection());
  if (!found) return;
  // A copy, because events are handled while the menu is open: a poll may replace held_.messages
  // then and leave found dangling.
  Json msg = *found;
  wxMenu menu;
  menu.Append(ID_COPY, u8("复制"));
  if (social::can_recall(msg, my_uid_, unix_now())) menu.Append(ID_RECALL, u8("撤回"));
  if (service::int_at(msg, "msg_type") == 2 && service::int_at(msg, "msg_status") != 50) {
    menu.AppendSeparator();
    menu.Append(ID_VIEW, u8("查看图片"));
  }
  switch (choose_from_menu(menu)) {
    case ID_COPY: on_copy_message(msg); break;
    case ID_RECALL: on_recall_message(msg); break;
    case ID_VIEW: open_current_msg(); break;
    default: break;
  }
}

void MessageDetailDialog::play_sent_sound() {
  if (play) play("SentMsg.wav");
}

void MessageDetailDialog::play_recv_sound() {
  if (play) play("RecvMsg.wav");
}

void MessageDetailDialog::on_close() {
  // Stopped first, so that a modeless dialog, which is hidden and not destroyed below, does not go
  // on polling.
  poll_timer_.Stop();
  if (IsModal())
    EndModal(wxID_CANCEL);
  else
    Hide();
}

}  // namespace vorlent::app
