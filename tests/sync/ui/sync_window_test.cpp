// Joining, leaving, chat and changes of video in the real main window, against
// the fake service and a real TLS WebSocket room server on loopback.
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>

#include <deque>
#include <fstream>

#include "common/file_store.h"
#include "support/list_window.h"
#include "support/main_window_keys.h"
#include "support/temp_folder.h"
#include "support/test_tls.h"
#include "support/ws_test_server.h"
#include "accounts/ui/accounts_feature.h"
#include "app/shell/main_list.h"
#include "social/ui/social_feature.h"
#include "sync/sync_frames.h"
#include "sync/ui/sync_feature.h"
#include "sync/ui/sync_message_dialog.h"

using namespace vorlent;
using namespace vorlent::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Action = WsTestServer::Action;

// What the tests wait for comes at once when all goes well; the bound is for
// a loaded machine.
constexpr int kWaitMs = 20000;
// Drives the room through the main window against scripted servers, and checks what the user is
// shown, hears and has read out as well as the frames the server gets. RoomWindow ties it
// together: start() brings up the server, then the window, then replaces the room's hooks with
// recorders; join() and joined() enter the room; from_room() speaks for the server. RoomDialogs
// answers boxes from queues and keeps their text for the tests to search. The hooks sit on the
// open window, so start() comes before join(), and a test that shortens a limit does it between
// the two.
constexpr auto kWait = 20s;

namespace {

// Must stay equal to the nav sample's name, since chat frames built with it stand for the user's
// own messages. The last hex escape ends at Q, which is no hex digit; a letter from a to f there
// would be read into the escape.
const char* kUser = "\xE7\xA4\xBE\xE4\xBC\x9A\xE6\x98\x93\xE5\xA7\x90QwQ";  // the nav sample's uname

// Scripted answers for the room's boxes. Each question is recorded before it is answered, and a
// queue that has run dry gives the refusing answer, so a test that queues one key cannot be asked
// for keys without end.
struct RoomDialogs : RecordingDialogs {
  std::deque<std::optional<wxString>> texts;  // answers of the key dialog, in turn
  std::deque<bool> yes_no;                    // answers of the questions (then no)
  std::optional<wxString> ask_text(wxWindow*, const wxString& prompt, const wxString& title,
                                   const wxString&) override {
    boxes.emplace_back(app::to_utf8(prompt), app::to_utf8(title));
    if (texts.empty()) return std::nullopt;
    // Copied before pop_front, which destroys the element. An entry may itself be nullopt, to
    // cancel at a chosen turn.
    auto t = texts.front();
    texts.pop_front();
    return t;
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    boxes.emplace_back(app::to_utf8(text), app::to_utf8(title));
    if (yes_no.empty()) return false;
    bool a = yes_no.front();
    yes_no.pop_front();
    return a;
  }
  // Searches the text of the boxes, not their titles, and finds a box from any time since the last
  // clear. A test that opens several windows clears boxes for each, or an old box would satisfy
  // the next wait.
  bool saw(const std::string& text) const {
    for (auto& b : boxes)
      if (b.first.find(text) != std::string::npos) return true;
    return false;
  }
};

// Answers the join with `reply`; later frames get `later` (relay by default: nothing).
WsTestServer::Script answer_join(WsTestServer::Actions reply) {
  WsTestServer::Script s;
  // The reply is captured by copy because the script runs long after answer_join has returned.
  s.on_frame = [reply](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? reply : WsTestServer::Actions{};
  };
  return s;
}

// The count of 3 is what the join box shows as 当前3人在线.
const WsTestServer::Actions kJoined = {Action::send_text(R"({"type": "joined", "userCount": 3})")};

struct RoomWindow : ListWindow {
  std::shared_ptr<RoomDialogs> room_dialogs = std::make_shared<RoomDialogs>();
  std::unique_ptr<WsTestServer> server;
  std::vector<std::string> sounds, spoken;
  std::vector<playback::PlayerOpenArgs> opened;
  // Declared before history, whose initializer reads it; members are initialized in the order of
  // declaration.
  TempFolder folder{"sync-ui"};
  // In a folder the room has to make.
  fs::path history = folder / "data" / "sync_history.json";
  // This and trust_test_ca are read when the room asks for its network configuration, so a test
  // may change them up to the join.
  std::string sync_server = "wss://sync.vorlent.test/";
  bool trust_test_ca = true;

  void SetUp() override {
    ListWindow::SetUp();
    // Replaced before start() opens the window, so that the window is opened with the scripted
    // dialogs.
    dialogs = room_dialogs;
    fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  }
  // Can be called again in one test once the previous window is closed and the server reset. The
  // server comes first because the port is needed for the configuration; the hooks come last
  // because they belong to the open window.
  void start(WsTestServer::Script script) {
    server = std::make_unique<WsTestServer>(std::move(script));
    ASSERT_TRUE(open(false));
    auto& s = room();
    // Long by default, so that a slow machine does not turn a good join into a timeout.
    s.join_timeout = kWait;
    s.heartbeat_period = 200ms;
    s.play_sound = [this](const std::string& n) { sounds.push_back(n); };
    s.speak = [this](const std::string& t) { spoken.push_back(t); };
    s.history_file = [this] { return history; };
    const int port = server->port();
    s.network_config = [this, port] {
      // A copy, so the fake's own configuration stays as it was. The pin leads the wss host name
      // to the loopback port, while the address the room is given keeps that name.
      auto c = std::make_shared<service::NetworkConfig>(*fake.config());
      c->sync_server = sync_server;
      c->pins["sync.vorlent.test"] = "127.0.0.1:" + std::to_string(port);
      // Without the test CA the server's certificate cannot be verified, which is what the
      // untrusted case needs.
      if (!trust_test_ca) c->ca_file.clear();
      return std::shared_ptr<const service::NetworkConfig>(c);
    };
    auto& l = frame->playback().launchers;
    l.prepare_player = [this](playback::PlayerOpenArgs& a) {
      // Stored before the two changes below, so opened holds what the application asked for. The
      // empty backend then keeps a real player from starting.
      opened.push_back(a);
      a.make_backend = [](const std::vector<std::string>&) { return std::shared_ptr<playback::MediaBackend>(); };
      a.dialogs = std::make_shared<RecordingDialogs>();
    };
  }
  app::SyncFeature& room() { return frame->sync(); }
  // Only for a window that is not in a room: on_sync_join is a toggle and would leave instead,
  // with the key still waiting in texts.
  void join(const char* key = "abc") {
    room_dialogs->texts.push_back(u8(key));
    room().on_sync_join();
  }
  // The room's chat window, shown.
  bool open_chat() {
    room().on_sync_messages();
    // The pointer is tested first because it is null while no chat window exists, and the
    // condition runs from the first pump on.
    return pump_until([&] { return room().sync_message_dialog && room().sync_message_dialog->IsShown(); }, kWaitMs);
  }
  // The box comes with the "joined" frame, the menu label once the join's
  // wait is over: both belong to a join.
  bool joined() {
    return pump_until(
        [&] {
          return room().sync_enabled.load() && room_dialogs->saw("成功加入房间") &&
                 app::to_utf8(frame->accounts().sync_join_item->GetItemLabel()) == "退出房间\tCtrl+Y";
        },
        kWaitMs);
  }
  // Returns a new vector at each call, a snapshot of what has arrived so far.
  std::vector<std::string> frames_of(std::size_t conn = 0) {
    std::vector<std::string> out;
    for (auto& f : server->frames(conn)) out.push_back(f.data);
    return out;
  }
  std::size_t count_of(const std::string& type, std::size_t conn = 0) {
    std::size_t n = 0;
    // Looks only at the start of the frame, so type has to be the first key and the text of a chat
    // message can never be counted by mistake.
    for (auto& f : frames_of(conn)) n += f.rfind("{\"type\": \"" + type + "\"", 0) == 0;
    return n;
  }
  void from_room(const std::string& frame) { server->send(0, frame, true); }
};

TEST_F(RoomWindow, JoinsWithTheNavUserThenLeaves) {
  start(answer_join(kJoined));
  // The spaces are there to be trimmed: the join frame below carries plain abc.
  join(" abc ");
  ASSERT_TRUE(joined());
  EXPECT_TRUE(room_dialogs->saw("成功加入房间，当前3人在线"));
  EXPECT_EQ(app::to_utf8(frame->accounts().sync_join_item->GetItemLabel()), "退出房间\tCtrl+Y");
  // Four frames: join, get_messages, a heartbeat at once and one more after 200 ms.
  ASSERT_TRUE(server->wait_for_frames(0, 4, kWait));
  auto f = frames_of();
  EXPECT_EQ(f[0], R"({"type": "join", "roomKey": "abc", "username": "\u793e\u4f1a\u6613\u59d0QwQ", "biliId": "293793435"})");
  EXPECT_EQ(f[1], R"({"type": "get_messages"})");
  EXPECT_EQ(f[2], R"({"type": "heartbeat"})");
  EXPECT_EQ(f[3], R"({"type": "heartbeat"})");  // the period of 200 ms

  // Members and join notices.
  room().on_sync_members();
  ASSERT_TRUE(pump_until([&] { return count_of("get_members") == 1; }, kWaitMs));
  // The script answers nothing after the join, so the list the room asked for is sent by hand.
  from_room(R"({"type": "members_list", "members": [{"username": "甲", "biliId": "5"}]})");
  ASSERT_TRUE(pump_until([&] { return room_dialogs->saw("房间成员列表（共1人）:\n\n1. 甲 (UID: 5)\n"); }, kWaitMs));

  room().on_sync_join();  // leaves
  EXPECT_TRUE(room_dialogs->saw("已退出房间"));
  // Not pumped for: leaving is complete on the client side by the time on_sync_join returns. Only
  // the server's view of the close needs a wait.
  EXPECT_FALSE(room().sync_enabled);
  EXPECT_FALSE(room().has_open_socket());
  EXPECT_EQ(app::to_utf8(frame->accounts().sync_join_item->GetItemLabel()), "加入房间\tCtrl+Y");
  EXPECT_TRUE(server->wait_for_close(0, kWait));
  room().on_sync_members();
  EXPECT_TRUE(room_dialogs->saw("您还未加入任何房间"));
}

TEST_F(RoomWindow, KeyDialogRefusesUntilAKeyFits) {
  start(answer_join(kJoined));
  // Three refusals and one good key: blanks give 输入错误, while a.b (a dot) and ab (too short) give
  // 密钥验证失败. With the four key dialogs that makes seven boxes.
  room_dialogs->texts = {u8("   "), u8("a.b"), u8("ab"), u8("abc")};
  room().on_sync_join();
  ASSERT_TRUE(joined());
  std::vector<std::string> titles;
  for (auto& b : room_dialogs->boxes) titles.push_back(b.second);
  // Guards begin() + 7 below. The box of the successful join follows, so only the first seven
  // titles are compared.
  ASSERT_GE(titles.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 7),
            (std::vector<std::string>{"加入房间", "输入错误", "加入房间", "密钥验证失败", "加入房间",
                                      "密钥验证失败", "加入房间"}));
}

// Runs ways for a join to fail, with a new server and window for each, and expects the same end:
// the failure box, no open socket, no kept key, and no joining afterwards.
TEST_F(RoomWindow, FailedJoinsLeaveNoConnection) {
  struct Case {
    const char* name;
    WsTestServer::Actions reply;
    bool trust = true;
    std::string server = "wss://sync.vorlent.test/";
    // A second text that has to be shown besides the general failure box; null when the case does
    // not ask for one.
    const char* extra_box = nullptr;
  };
  std::vector<Case> cases = {
      {"error frame", {Action::send_text(R"({"type": "error"})")}},
      {"server closes", {Action::close()}},
      {"silent server", {Action::silent()}, true, "wss://sync.vorlent.test/", "连接超时，请检查网络连接"},
      {"untrusted certificate", {}, false, "wss://sync.vorlent.test/", "连接错误: "},
      {"no server configured", {}, true, "", "连接错误: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are set before the join, which is when the configuration lambda reads them.
    trust_test_ca = c.trust;
    sync_server = c.server;
    start(answer_join(c.reply));
    // After start(), which sets 20 s. Only this case is short, so a timeout cannot pass for the
    // failure another case is about.
    if (std::string(c.name) == "silent server") room().join_timeout = 300ms;
    room_dialogs->boxes.clear();
    join();
    ASSERT_TRUE(pump_until([&] { return room_dialogs->saw("无法加入房间 \"abc\""); }, kWaitMs));
    if (c.extra_box) {
      EXPECT_TRUE(room_dialogs->saw(c.extra_box));
    }
    EXPECT_FALSE(room().sync_enabled);
    EXPECT_FALSE(room().has_open_socket());
    EXPECT_TRUE(room().sync_room_key.empty());
    // With no server configured nothing ever connects, and there is no close to wait for.
    if (server->connections() > 0 && std::string(c.name) != "silent server") {
      EXPECT_TRUE(server->wait_for_close(0, kWait));
    }
    // A "joined" that comes late finds nobody listening.
    if (server->connections() > 0) from_room(R"({"type": "joined", "userCount": 2})");
    // Time for the late frame to do harm; the two checks below expect that it did not.
    pump(200);
    EXPECT_FALSE(room().sync_enabled);
    EXPECT_FALSE(room_dialogs->saw("成功加入房间"));
    // Close only schedules the window's deletion and the pump carries it out, after which the
    // pointer would dangle. The window goes before the server it talks to, and the next start()
    // opens a new pair.
    frame->Close(true);
    pump(100);
    frame = nullptr;
    server.reset();
  }
}

// A joined room that goes silent, or whose server stops reading while it
// keeps sending, is left with a box that says so; a frame past the size
// limit is dropped and the room stays.
TEST_F(RoomWindow, LostRoomIsTold) {
  struct Case {
    const char* name;
    WsTestServer::Actions after_join;
    const char* box;  // nullptr: the room stays
  };
  const std::vector<Case> cases = {
      {"server goes silent", {Action::silent()}, "连接错误: 房间服务器长时间没有回应，已退出房间"},
      {"server stops reading, keeps sending", {Action::deaf()}, "连接错误: 房间服务器不再接收消息，已退出房间"},
      {"oversized frame", {}, nullptr},
  };
  const std::string notice = R"({"type": "user_joined", "username": "b", "userCount": 3})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = kJoined;
    // The extra action follows "joined" in the same reply, so the join succeeds first and the
    // trouble starts in a room already entered.
    reply.insert(reply.end(), c.after_join.begin(), c.after_join.end());
    start(answer_join(reply));
    const bool stalls = std::string(c.name) == "server stops reading, keeps sending";
    // Only the limit a case is about is short.
    if (std::string(c.name) == "server goes silent") room().silence_limit = 600ms;
    // Shortened for the stalled case alone, so the box it waits for comes from the write limit and
    // not from the silence limit.
    if (stalls) room().write_limit = 500ms;
    room_dialogs->boxes.clear();
    join();
    ASSERT_TRUE(joined());
    if (!c.box) {
      // The x's alone fill the limit, so the JSON around them takes the frame over it.
      from_room(R"({"type": "chat_message", "username": "a", "message": ")" +
                std::string(sync::kMaxFrameBytes, 'x') + R"("})");
      // The frame after it is handled: the room goes on.
      from_room(R"({"type": "members_list", "members": [{"username": "甲", "biliId": "5"}]})");
      ASSERT_TRUE(pump_until([&] { return room_dialogs->saw("房间成员列表（共1人）"); }, kWaitMs));
      ASSERT_TRUE(room().connection());
      // Exactly one: the members frame sent next was not dropped along with it.
      EXPECT_EQ(room().connection()->frames_dropped(), 1u);
      EXPECT_TRUE(room().sync_enabled);
      EXPECT_FALSE(room_dialogs->saw("连接错误"));
      EXPECT_TRUE(room().has_open_socket());
    } else {
      // Chat frames back up behind a server that only talks.
      const std::string big = sync::send_message_frame(std::string(64 * 1024, 'x'), "u", "1");
      ASSERT_TRUE(pump_until(
          [&] {
            if (stalls) {
              // Keeps the server talking, so the room cannot be left for silence.
              from_room(notice);
              // Asked for again at each poll because the connection goes away once the room is
              // left. A null pointer or a refused send ends the inner loop, and the outer one then
              // looks for the box.
              auto conn = room().connection();
              for (int i = 0; i < 16 && conn && conn->send(big); ++i) {
              }
            }
            return room_dialogs->saw(c.box);
          },
          kWaitMs));
      EXPECT_FALSE(room().sync_enabled);
      room().on_sync_members();
      EXPECT_TRUE(room_dialogs->saw("您还未加入任何房间"));
    }
    frame->Close(true);
    pump(100);
    frame = nullptr;
    server.reset();
  }
}

TEST_F(RoomWindow, NotLoggedInAsksAgain) {
  start(answer_join(kJoined));
  // Takes the place of the signed-in answer from SetUp. The user is looked up before any
  // connection is made, hence the zero connections below.
  fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  join();
  ASSERT_TRUE(pump_until([&] { return room_dialogs->saw("无法加入房间"); }, kWaitMs));
  EXPECT_TRUE(room_dialogs->saw("连接失败: "));
  EXPECT_EQ(server->connections(), 0u);
}

TEST_F(RoomWindow, ChatFramesWithTheWindowClosed) {
  start(answer_join(kJoined));
  join();
  ASSERT_TRUE(joined());
  from_room(R"({"type": "chat_message", "username": "甲", "message": "你好", "timestamp": 1, "bili_id": "5"})");
  // The same kind of frame under the user's own name and id: it must be neither sounded nor
  // spoken.
  from_room(std::string(R"({"type": "chat_message", "username": ")") + kUser +
            R"(", "message": "mine", "timestamp": 2, "bili_id": "293793435"})");
  from_room(R"({"type": "user_joined", "userCount": 4})");
  ASSERT_TRUE(pump_until([&] { return spoken.size() >= 1 && sounds.size() >= 1; }, kWaitMs));
  // The wait above ends with the first message. This gives the other two frames time to add a
  // sound or a speech they should not.
  pump(200);
  EXPECT_EQ(sounds, (std::vector<std::string>{"RecvMsg.wav"}));
  EXPECT_EQ(spoken, (std::vector<std::string>{"甲说：你好"}));
}

TEST_F(RoomWindow, ChatWindowSendsHistoryAndKeys) {
  WsTestServer::Script s;
  s.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame& f) {
    if (index == 0) return kJoined;
    // Index 1 is the get_messages of the join and gets no answer; a later one comes from opening
    // the chat window and gets the history.
    if (f.data == R"({"type": "get_messages"})" && index > 1)
      return WsTestServer::Actions{Action::send_text(
          R"({"type": "message_history", "messages": [{"username": "a", "message": "1", "timestamp": 0}, {"username": "b", "message": "2"}, {"message": "3"}]})")};
    return WsTestServer::Actions{};
  };
  start(s);
  join();
  ASSERT_TRUE(joined());
  ASSERT_TRUE(open_chat());
  auto* dlg = room().sync_message_dialog;
  EXPECT_EQ(app::to_utf8(dlg->GetTitle()), "房间消息");
  // Two rows for each of the three messages, even where the name or the time is missing. Row 5 is
  // thus the text of the third.
  ASSERT_TRUE(pump_until([&] { return dlg->message_list().row_count() == 6; }, kWaitMs));
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(app::to_utf8(dlg->message_list().text(5, 0)), "3");

  // Blanks keep the button off.
  dlg->input_text()->SetFocus();
  // ChangeValue sends no text event and WriteText does, so it is the WriteText below that makes
  // the dialog look at the button again.
  dlg->input_text()->ChangeValue("");
  dlg->input_text()->WriteText("   ");
  pump(50);
  EXPECT_FALSE(dlg->send_button()->IsEnabled());
  EXPECT_EQ(app::to_utf8(dlg->send_button()->GetLabel()), "发送(S)");
  // The field now holds three blanks, then hi with a blank on either side; the frame carries only
  // hi.
  dlg->input_text()->WriteText(" hi ");
  pump(50);
  EXPECT_TRUE(dlg->send_button()->IsEnabled());
  press_key(dlg, GDK_KEY_Return);
  ASSERT_TRUE(pump_until([&] { return count_of("send_message") == 1; }, kWaitMs));
  EXPECT_NE(std::find(frames_of().begin(), frames_of().end(),
                      R"({"type": "send_message", "message": "hi", "username": "\u793e\u4f1a\u6613\u59d0QwQ", "bili_id": "293793435"})"),
            frames_of().end());
  ASSERT_TRUE(pump_until([&] { return dlg->input_text()->GetValue().empty(); }, kWaitMs));

  // The own message coming back sounds as sent; another's as received.
  from_room(std::string(R"({"type": "chat_message", "username": ")") + kUser +
            R"(", "message": "hi", "timestamp": 5, "bili_id": "293793435"})");
  from_room(R"({"type": "chat_message", "username": "乙", "message": "yo", "timestamp": 6, "bili_id": "9"})");
  ASSERT_TRUE(pump_until([&] { return sounds.size() == 2; }, kWaitMs));
  EXPECT_EQ(sounds, (std::vector<std::string>{"SentMsg.wav", "RecvMsg.wav"}));
  // 6 rows of history and 2 for each of the two messages that came in. Sending added none: the
  // user's message appears when the room returns it.
  EXPECT_EQ(dlg->message_list().row_count(), 10);

  // Esc in the input does nothing.
  dlg->input_text()->SetFocus();
  pump(30);
  press_key(dlg, GDK_KEY_Escape);
  pump(100);
  EXPECT_EQ(room().sync_message_dialog, dlg);

  // After leaving, a send fails and keeps the text.
  room().on_sync_join();
  dlg->input_text()->ChangeValue("still here");
  // Called directly, since ChangeValue sent no event that would have updated the button.
  dlg->on_send();
  ASSERT_TRUE(pump_until([&] { return room_dialogs->saw("发送消息失败: "); }, kWaitMs));
  EXPECT_EQ(app::to_utf8(dlg->input_text()->GetValue()), "still here");

  // Esc on the list closes it.
  dlg->message_list().set_focus();
  pump(30);
  press_key(dlg, GDK_KEY_Escape);
  EXPECT_TRUE(pump_until([&] { return room().sync_message_dialog == nullptr; }, kWaitMs));
}

// "发送(S)" pressed by Space is disabled once the text has gone out (the
// field is empty): the focus is on the input then, where the next key
// writes, not on the message list.
TEST_F(RoomWindow, TheInputHasTheFocusAfterAChatSend) {
  WsTestServer::Script s;
  s.on_frame = [](std::size_t, std::size_t index, const WsTestServer::Frame&) {
    return index == 0 ? kJoined : WsTestServer::Actions{};
  };
  start(s);
  join();
  ASSERT_TRUE(joined());
  ASSERT_TRUE(open_chat());
  auto* dlg = room().sync_message_dialog;
  give_keyboard_focus(dlg);
  auto* window = GTK_WINDOW(dlg->GetHandle());
  // Asks GTK itself, because what matters is the widget that will get the next key.
  auto gtk_focus = [&] { return gtk_window_get_focus(window); };
  dlg->input_text()->ChangeValue("");
  dlg->input_text()->WriteText("hi");
  ASSERT_TRUE(pump_until([&] { return dlg->send_button()->IsEnabled(); }));
  dlg->send_button()->SetFocus();
  auto* send = static_cast<GtkWidget*>(dlg->send_button()->GetHandle());
  // Space must go to the button; pressed too early it would be typed into the input.
  ASSERT_TRUE(pump_until([&] { return gtk_focus() == send; }));
  press_key(dlg, GDK_KEY_space);
  ASSERT_TRUE(pump_until([&] { return count_of("send_message") == 1; }, kWaitMs));
  ASSERT_TRUE(pump_until([&] { return dlg->input_text()->GetValue().empty(); }, kWaitMs));
  EXPECT_FALSE(dlg->send_button()->IsEnabled());
  // A text control's outer handle may differ from the widget that takes the keys, so the latter is
  // compared.
  EXPECT_TRUE(pump_until([&] { return gtk_focus() == dlg->input_text()->GetConnectWidget(); }))
      << "focus on " << (gtk_focus() ? G_OBJECT_TYPE_NAME(gtk_focus()) : "nothing");
  // Exactly "a" shows both that the key arrived and that nothing was left in the field.
  press_key(dlg, GDK_KEY_a);
  EXPECT_TRUE(pump_until([&] { return dlg->input_text()->GetValue() == "a"; }));
}

// Keys typed in the chat stay in the chat: Esc in the input does nothing,
// Alt+S sends, and none of the main window's shortcuts runs from there.
TEST_F(RoomWindow, ChatKeysNeverReachTheMainWindow) {
  start(answer_join(kJoined));
  join();
  ASSERT_TRUE(joined());
  ASSERT_TRUE(open_chat());
  auto* dlg = room().sync_message_dialog;
  // No 30 s message check comes between the keys and the requests counted.
  frame->social().stop_msg_poll_timer();
  give_keyboard_focus(dlg);
  pump(200);
  // Taken before the first key; the counts are compared again after the last one, so a request or
  // box caused by any key shows up.
  const std::size_t requests = fake.requests().size();
  const std::size_t boxes = room_dialogs->boxes.size();
  const std::string mode = shell().mode;

  for (wxWindow* focus : {static_cast<wxWindow*>(dlg->input_text()),
                          static_cast<wxWindow*>(dlg->message_list().control())}) {
    const bool in_input = focus == dlg->input_text();
    for (const auto& k : kMainWindowShortcuts) {
      // Esc on the list closes the chat, as it should.
      if (!in_input && k.keyval == GDK_KEY_Escape) continue;
      SCOPED_TRACE(std::string(k.name) + (in_input ? " in the input" : " on the list"));
      focus->SetFocus();
      pump(20);
      // A new recorder for each key, so a command it holds belongs to the key named in the trace.
      MainWindowCommands commands(frame);
      press_key(dlg, k.keyval, k.mods);
      pump(80);
      EXPECT_TRUE(commands.ids.empty());
      EXPECT_EQ(room().sync_message_dialog, dlg);
      EXPECT_TRUE(frame->IsShown() && !frame->IsIconized());
    }
  }
  // A request started by one of the last keys may still be on its way.
  pump(200);
  EXPECT_EQ(fake.requests().size(), requests);
  EXPECT_EQ(room_dialogs->boxes.size(), boxes);
  EXPECT_EQ(shell().mode, mode);
  EXPECT_TRUE(room().sync_enabled);
  EXPECT_EQ(count_of("send_message"), 0u);

  // Alt+S in the input presses 发送.
  dlg->input_text()->SetFocus();
  dlg->input_text()->ChangeValue("");
  dlg->input_text()->WriteText("alt s");
  pump(50);
  press_key(dlg, GDK_KEY_s, kAlt);
  ASSERT_TRUE(pump_until([&] { return count_of("send_message") == 1; }, kWaitMs));
  EXPECT_NE(frames_of().back().find(R"("message": "alt s")"), std::string::npos) << frames_of().back();
  ASSERT_TRUE(pump_until([&] { return dlg->input_text()->GetValue().empty(); }, kWaitMs));
  // The send asked who the user is, and nothing else: no search ran.
  auto all = fake.requests();
  // From index requests on, that is, only what was asked after the baseline.
  for (std::size_t i = requests; i < all.size(); ++i) EXPECT_EQ(all[i].path, "/x/web-interface/nav");
  EXPECT_EQ(room_dialogs->boxes.size(), boxes);

  // Typed in the main window itself, its keys do reach the recorder.
  give_keyboard_focus(frame);
  shell().search_ctrl->SetFocus();
  pump(50);
  // The counter-check: the recorder does see a shortcut typed in the main window, so its empty
  // lists above mean something.
  MainWindowCommands commands(frame);
  press_key(frame, GDK_KEY_y, kCtrl);
  pump(80);
  EXPECT_EQ(commands.ids.size(), 1u);
}

TEST_F(RoomWindow, ChangeVideoFetchesItsOwnStream) {
  start(answer_join(kJoined));
  Json view = sample_json("api.bilibili.com/x/web-interface/view.json");
  // Known ids and a title are put into the sample, so the results below can be traced to this
  // reply.
  view["data"]["aid"] = 170001;
  view["data"]["bvid"] = "BV1GJ411x7h7";
  view["data"]["cid"] = 279786;
  view["data"]["title"] = "同步的视频";
  fake.get("/x/web-interface/view", Reply::json(view));
  fake.get("/x/player/wbi/playurl",
           Reply::envelope(0, {{"durl", Json::array({{{"url", "https://upos.bilivideo.com/own.mp4"}}})}}));
  // Selects the built-in player, whose launch passes through prepare_player and so lands in
  // opened.
  shell().player_mode = "builtin";
  join();
  ASSERT_TRUE(joined());
  from_room(R"({"type": "change_video", "videoUrl": "https://x/?a=1&amp;b=2", "videoId": "BV1GJ411x7h7"})");
  ASSERT_TRUE(pump_until([&] { return !opened.empty(); }, kWaitMs));
  EXPECT_EQ(opened[0].title, "同步播放 - 同步的视频");
  // The stream the application fetched for the id, not the videoUrl in the room's frame.
  EXPECT_EQ(opened[0].video_url, "https://upos.bilivideo.com/own.mp4");
  EXPECT_EQ(opened[0].headers["Origin"], "https://www.bilibili.com");
  EXPECT_EQ(opened[0].headers["Sec-Fetch-Mode"], "cors");
  EXPECT_GE(fake.count("/x/web-interface/view"), 1u);
  EXPECT_GE(fake.count("/x/player/wbi/playurl"), 1u);
  ASSERT_TRUE(pump_until([&] { return fs::exists(history); }, kWaitMs));
  auto doc = Json::parse(read_whole_file(history).content);
  EXPECT_EQ(doc[0]["title"], "同步的视频");
  EXPECT_EQ(doc[0]["video_url"], "https://upos.bilivideo.com/own.mp4");

  // A malformed id and a stream that is not http(s) start nothing.
  from_room(R"({"type": "change_video", "videoUrl": "https://x/", "videoId": "xyz"})");
  // Changed after the first video has opened, so only the av170001 frame meets the file address.
  // Its id is well formed, which makes the address the reason nothing starts.
  fake.get("/x/player/wbi/playurl", Reply::envelope(0, {{"durl", Json::array({{{"url", "file:///etc/passwd"}}})}}));
  from_room(R"({"type": "change_video", "videoUrl": "https://x/", "videoId": "av170001"})");
  // Both frames should lead to nothing, so there is no event to wait for, only time to let pass.
  pump(1500);
  EXPECT_EQ(opened.size(), 1u);
  // Following the room's change of video does not announce it to the room again.
  EXPECT_EQ(count_of("change_video"), 0u);
}

}  // namespace
