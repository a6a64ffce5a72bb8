/*
 * Creates the main window, connects the features to each other and takes the window from start-up
 * to close. The constructor prepares the shell and the features, then construct loads the
 * settings, builds menus and controls, binds events and makes the service client, in an order
 * where each step uses what earlier ones left in the shell. Features reach one another through
 * ports and command callbacks set in Features, and events from the controls are passed on to them.
 * Closing goes through on_close, which first closes the shell's gate so that late queued work is
 * dropped, then stops the features and destroys the frame.
 */
#include "app/main_window.h"
#include "app/single_instance.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <thread>

#include "accounts/cookie_manager.h"
#include "common/app_info.h"
#include "accounts/ui/accounts_feature.h"
#include "desktop/ui/desktop_feature.h"
#include "download/ui/download_feature.h"
#include "live/ui/live_feature.h"
#include "app/navigation_feature.h"
#include "playback/ui/playback_feature.h"
#include "settings/ui/settings_menu_feature.h"
#include "social/ui/social_feature.h"
#include "social/ui/detail_dialogs.h"
#include "sync/ui/sync_feature.h"
#include "upload/ui/upload_feature.h"
#include "ui/text.h"
#include "ui/window_keys.h"
#include "common/log.h"
#include "lists/ui/lists_feature.h"
#include "platform/ui/accessible_name.h"
#include "platform/ui/status_bar.h"
#include "platform/tolk_reader.h"
#include "platform/ui/window_ops.h"

namespace vorlent::app {

// Owns the features and connects them. The ports and callbacks hold pointers into this object, so
// it must stay at one address; the frame keeps it behind a unique_ptr for its whole life.
struct MainFrame::Features {
  explicit Features(Shell& s)
      : accounts(s), social(s), playback(s), sync(s), live(s), upload(s), settings_menu(s),
        navigation(s), desktop(s), lists(s), download(s) {
    // Ports are registered once all members are constructed, since the addresses handed out here
    // point to them. One feature may serve several ports, as social and playback do.
    s.ports.provide<ListsPort>(&lists);
    s.ports.provide<PlaybackPort>(&playback);
    s.ports.provide<DownloadPort>(&download);
    s.ports.provide<EmotePort>(&social);
    s.ports.provide<MessagePollPort>(&social);
    s.ports.provide<SyncPort>(&sync);
    s.ports.provide<SyncPlayerPort>(&playback);
    s.ports.provide<DetailDialogsPort>(&social.detail_dialogs());
    // The account menu offers commands of other features. They are passed in as callbacks, so that
    // accounts works without holding references to those features.
    AccountMenuCommands& c = accounts.commands;
    c.on_show_followings = [this] { lists.on_show_followings(); };
    c.on_show_followers = [this] { lists.on_show_followers(); };
    c.on_show_messages = [this] { social.on_show_messages(); };
    c.on_sync_join = [this] { sync.on_sync_join(); };
    c.on_sync_members = [this] { sync.on_sync_members(); };
    c.on_sync_messages = [this] { sync.on_sync_messages(); };
    c.on_show_user_info = [this](const service::Json& account) { social.show_user_info_dialog(account, false, true); };
    c.sync_enabled = [this] { return sync.sync_enabled.load(); };
    sync.set_join_label = [this](const std::string& label) {
      // The item may not exist when the label changes; the new label is then not applied.
      if (accounts.sync_join_item) accounts.sync_join_item->SetItemLabel(u8(label));
    };
    c.start_msg_poll_timer = [this] { social.start_msg_poll_timer(); };
    c.stop_msg_poll_timer = [this] { social.stop_msg_poll_timer(); };
    s.ports.provide<TrayPort>(&desktop);
    s.ports.provide<GlobalHotkeyPort>(&desktop);
    DesktopCommands& d = desktop.commands;
    d.on_sync_messages = [this] { sync.on_sync_messages(); };
    d.on_play_previous_item_menu = [this] { settings_menu.on_play_previous_item_menu(); };
    d.on_play_next_item_menu = [this] { settings_menu.on_play_next_item_menu(); };
    d.on_play_pause_menu = [this] { settings_menu.on_play_pause_menu(); };
    d.on_volume_decrease_menu = [this] { settings_menu.on_volume_decrease_menu(); };
    d.on_volume_increase_menu = [this] { settings_menu.on_volume_increase_menu(); };
    d.on_stop_playback_menu = [this] { settings_menu.on_stop_playback_menu(); };
  }
  // Members are constructed in this order and destroyed in reverse. The initializer list above
  // follows the same order.
  AccountsFeature accounts;
  SocialFeature social;
  PlaybackFeature playback;
  SyncFeature sync;
  LiveFeature live;
  UploadFeature upload;
  SettingsMenuFeature settings_menu;
  NavigationFeature navigation;
  DesktopFeature desktop;
  ListsFeature lists;
  DownloadFeature download;
};

MainFrame::MainFrame(Options options)
    : wxFrame(nullptr, wxID_ANY, u8(APP_TITLE), wxDefaultPosition, wxSize(860, 640)),
      ID_HOTKEY_LIKE(NewControlId()),
      ID_HOTKEY_COIN(NewControlId()),
      ID_HOTKEY_FAVORITE(NewControlId()),
      ID_HOTKEY_TRIPLE(NewControlId()),
      ID_HOTKEY_ESCAPE(NewControlId()),
      options_(std::move(options)) {
  // The frame and the dialogs are put into the shell before the features are built with a
  // reference to it.
  shell_.frame = this;
  // Registered first so that a second start during construction shows it.
  set_main_window(this);
  shell_.dialogs = options_.dialogs ? options_.dialogs : make_system_dialogs();
  features_ = std::make_unique<Features>(shell_);
  // Set here and not in Features, because this command belongs to the frame.
  features_->desktop.commands.toggle_window_visibility = [this] { toggle_window_visibility(); };
  // From here on make_client is callable, so construct can use it and hand it to the accounts
  // feature without a check.
  if (!options_.make_client)
    options_.make_client = [] { return std::make_shared<service::BiliClient>(); };
}

// The accessors are defined here because the header only declares Features; its members are known
// in this file alone.
ListsFeature& MainFrame::lists() { return features_->lists; }
PlaybackFeature& MainFrame::playback() { return features_->playback; }
NavigationFeature& MainFrame::navigation() { return features_->navigation; }
AccountsFeature& MainFrame::accounts() { return features_->accounts; }
SocialFeature& MainFrame::social() { return features_->social; }
SettingsMenuFeature& MainFrame::settings_menu() { return features_->settings_menu; }
DesktopFeature& MainFrame::desktop() { return features_->desktop; }
LiveFeature& MainFrame::live() { return features_->live; }
SyncFeature& MainFrame::sync() { return features_->sync; }
UploadFeature& MainFrame::upload() { return features_->upload; }
DownloadFeature& MainFrame::download() { return features_->download; }

// Has to stay in this file, where Features is complete, for the unique_ptr to delete it. The body
// runs before any member is destroyed, so the gate is closed while the features still exist.
MainFrame::~MainFrame() {
  // Anything still queued for this window is dropped from now on.
  shell_.gate->close();
}

// Returns false only when the service client could not be made. Other failures, such as a settings
// folder that cannot be created, leave as exceptions and are cleaned up by create_main_window.
bool MainFrame::construct() {
  // Settings first: a folder that cannot be made stops the start-up.
  shell_.player_config_manager = std::make_unique<settings::PlayerConfigManager>();
  shell_.player_mode = shell_.player_config_manager->get_player_mode();
  shell_.audio_playback_mode = shell_.player_config_manager->get_audio_playback_mode();

  // Starting speech waits for the first try to reach its server (bounded)
  // and a fixed pause; nothing reads the outcome before a player opens.
  shell_.tolk_available.start([] { return platform::initialize_tolk(); });

  // The menus read the settings loaded above for their marks. Events and accelerators come after
  // the controls because they use the list, the search box and the button, and the accelerators
  // also need an item id from the menus.
  build_menus();
  build_controls();
  bind_events();
  build_accelerators();

  try {
    shell_.client = options_.make_client();
    // A null client is turned into an exception so that both kinds of failure take the same path
    // below.
    if (!shell_.client) throw std::runtime_error("no client");
    features_->accounts.commands.make_client = options_.make_client;
  } catch (const std::exception& e) {
    shell_.dialogs->message(nullptr,
                            u8("初始化B站API客户端失败: ") + u8(e.what()) +
                                u8("\n\n程序无法继续运行。"),
                            u8("初始化错误"), BoxKind::Error);
    // The gate is closed before Destroy so that work already queued for this window does not run
    // on it.
    shell_.gate->close();
    Destroy();
    return false;
  }

  try {
    shell_.cookie_manager = std::make_unique<accounts::CookieManager>();
  } catch (const std::exception& e) {
    // Not fatal: the start goes on with cookie_manager unset, and only the log tells of it.
    log_warning(std::string("saved logins are unavailable: ") + e.what());
  }

  // The shell's list state is set to an empty home view before the login and the home feed start
  // to work with it.
  shell_.results.clear();
  shell_.mode = modes::kHome;
  shell_.mode_data = service::Json::object();
  shell_.history_stack.clear();
  shell_.loading = false;
  shell_.last_focus_time = 0;

  // Saved login, title and account menu: one login-state query, on a worker.
  features_->accounts._update_login_menu_status();
  features_->accounts.restore_login_at_start();
  features_->playback.set_audio_player_parent(this);
  // The same text as list_label in build_controls; change both together.
  shell_.original_list_label = u8("项目(&x)：");
  features_->desktop.init_tray();
  features_->desktop.init_main_window_global_hotkeys();
  set_main_window(this);
  // Comes last of the start-up work, when the controls, the client and the login restore it may
  // depend on are in place.
  if (options_.load_home) features_->lists._load_home_first();
  shell_.list->set_focus();
  return true;
}

// Tab order follows the order of creation: list, search box, type choice, button. The sizers below
// place the search row above the list without changing that order.
void MainFrame::build_controls() {
  auto* panel = new wxPanel(this);
  auto* list_label = new wxStaticText(panel, wxID_ANY, u8("项目(&x)："));
  shell_.list_label = list_label;
  shell_.list = new MainList(panel);
  // The titles take the room the window has; the other columns keep theirs.
  shell_.list->set_fill_column(0);
  // The widths add up to 900, more than the 860 the frame starts with. The three fixed columns
  // take 150 + 150 + 100 = 400 of it, so the titles get what is left and not their nominal 500.
  shell_.list->set_columns({{u8("标题"), 500}, {u8("UP主"), 150}, {u8("发布时间"), 150}, {u8("时长"), 100}});
  auto* search_label = new wxStaticText(panel, wxID_ANY, u8("关键词(&K)："));
  // Without wxTE_PROCESS_ENTER the box would not send wxEVT_TEXT_ENTER, on which bind_events
  // starts the search.
  shell_.search_ctrl = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, wxTE_PROCESS_ENTER);
  shell_.search_ctrl->SetHint(u8("输入关键词，按回车或点'搜索'"));
  shell_.search_ctrl->SetMinSize(wxSize(200, -1));
  auto* type_label = new wxStaticText(panel, wxID_ANY, u8("类型(&T)："));
  shell_.search_type_choice = new wxChoice(panel, wxID_ANY);
  for (const char* t : {"视频", "用户", "直播"}) shell_.search_type_choice->Append(u8(t));
  shell_.search_type_choice->SetSelection(0);
  shell_.search_btn = new wxButton(panel, wxID_ANY, u8("搜索(&S)"));
  shell_.search_btn->SetMinSize(wxSize(96, -1));
  shell_.search_btn->SetDefault();

  // Texts for screen readers and tooltips, one row for each control or label. A null field skips
  // its step: the list, for example, gets a name but no tooltip and no description.
  struct Accessible {
    wxWindow* window;
    const char* name;
    const char* tooltip;
    const char* help;
  };
  const Accessible table[] = {
      {list_label, "结果列表标签", "显示搜索结果或首页推荐的列表", "显示搜索结果或首页推荐的列表"},
      {shell_.list->control(), kListName, nullptr, nullptr},
      {search_label, "搜索标签", "搜索栏的文字标签", "搜索栏的文字标签"},
      {shell_.search_ctrl, "搜索框", "在这里输入想搜索的内容关键词，上下键浏览历史",
       "在这里输入想搜索的内容关键词，上下键浏览历史"},
      {type_label, "类型标签", "搜索类型选择标签", nullptr},
      {shell_.search_type_choice, "搜索类型", "选择搜索类型", nullptr},
      {shell_.search_btn, "搜索按钮", "点击开始搜索；或者按 Alt+S", "点击开始搜索；或者按 Alt+S"},
  };
  for (const auto& a : table) {
    if (a.name) platform::set_accessible_name(a.window, u8(a.name));
    if (a.tooltip) a.window->SetToolTip(u8(a.tooltip));
    if (a.help) {
      a.window->SetHelpText(u8(a.help));
      platform::set_accessible_description(a.window, u8(a.help));
    }
  }
  platform::set_mnemonic_target(list_label, shell_.list->control());
  platform::set_mnemonic_target(search_label, shell_.search_ctrl);
  platform::set_mnemonic_target(type_label, shell_.search_type_choice);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(search_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
  // Proportion 1 gives the search box the spare width of the row; likewise the list below gets the
  // spare height of the column.
  top->Add(shell_.search_ctrl, 1, wxALL | wxALIGN_CENTER_VERTICAL, 8);
  top->Add(type_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
  top->Add(shell_.search_type_choice, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
  top->Add(shell_.search_btn, 0, wxALL | wxALIGN_CENTER_VERTICAL, 8);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(top, 0, wxEXPAND);
  column->Add(list_label, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  column->Add(shell_.list->control(), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  panel->SetSizer(column);

  shell_.search_history = shell_.player_config_manager->get_search_history();
  shell_.search_history_index = -1;
  shell_.search_history_temp.clear();
  shell_.status = new platform::AccessibleStatusBar(this);
  SetStatusBar(shell_.status);
  shell_.status->SetStatusText(u8("就绪"));
}

// Needs the controls to exist, since it dereferences them. The lambdas keep references to the
// features, which do not move while the frame lives.
void MainFrame::bind_events() {
  auto& lists = features_->lists;
  auto& nav = features_->navigation;
  shell_.search_btn->Bind(wxEVT_BUTTON, [&lists](wxCommandEvent&) { lists.on_search(); });
  shell_.search_ctrl->Bind(wxEVT_TEXT_ENTER, [&lists](wxCommandEvent&) { lists.on_search(); });
  shell_.search_ctrl->Bind(wxEVT_KEY_DOWN, [&lists](wxKeyEvent& e) { lists.on_search_ctrl_key_down(e); });
  shell_.search_ctrl->Bind(wxEVT_CONTEXT_MENU,
                           [&lists](wxContextMenuEvent& e) { lists.on_search_ctrl_context_menu(e); });
  shell_.list->on_activated = [&nav](int row) { nav.on_item_activated(row); };
  shell_.list->on_focused = [&nav](int row) { nav.on_item_focused(row); };
  shell_.list->on_key_down = [&nav](wxKeyEvent& e) { nav.on_key_down(e); };
  auto& social = features_->social;
  shell_.list->on_context_menu = [&social](int row) { social.on_list_right_click2(row); };
  Bind(wxEVT_SIZE, &MainFrame::on_resize, this);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::on_close, this);
  // The hook sees a key before the focused control does. Accelerators are tried first and stop the
  // key, as the event is not skipped; all other keys go to the navigation feature, which decides
  // on them.
  Bind(wxEVT_CHAR_HOOK, [this, &nav](wxKeyEvent& e) {
    if (!run_accelerator(e)) nav.on_char_hook(e);
  });
}

// Runs `action` with the selected row. A missing list counts as no selection (-1), and row 0 is
// valid, hence the test for >= 0.
void MainFrame::run_row_hotkey(const std::function<void(int)>& action) {
  int row = shell_.list ? shell_.list->selected_index() : -1;
  if (row >= 0)
    action(row);
  else
    shell_.show_info(u8("请先选择一个视频"), u8("提示"));
}

void MainFrame::on_hotkey_like() { run_row_hotkey([this](int i) { features_->social.on_like_video(i); }); }
void MainFrame::on_hotkey_coin() { run_row_hotkey([this](int i) { features_->social.on_coin_video(i); }); }
void MainFrame::on_hotkey_favorite() {
  run_row_hotkey([this](int i) { features_->social.on_favorite_video(i); });
}
void MainFrame::on_hotkey_triple() {
  run_row_hotkey([this](int i) { features_->social.on_triple_support_video(i); });
}
void MainFrame::on_hotkey_escape() { hide_to_tray(true, false); }

// The two flags matter only with a tray. Escape asks for the notification without the message box,
// toggling asks for neither, and the defaults ask for both.
void MainFrame::hide_to_tray(bool show_notification, bool show_messagebox) {
  if (TrayHost* tray = features_->desktop.tray_manager()) {
    tray->hide_to_tray(show_notification, show_messagebox);
    return;
  }
  // Without a tray the window is minimised; without a window manager that
  // can minimise it, it is hidden.
  if (!platform::WindowOps::minimise(*this)) Hide();
}

void MainFrame::show_from_tray() {
  Show(true);
  if (IsIconized()) Iconize(false);
  // Queued, so that a hotkey callback has finished before the window is
  // brought to the front.
  shell_.safe_call_after([this] { _complete_window_restore(); });
}

// Tests the state again because the window may have been hidden or minimised between
// show_from_tray and this queued call.
void MainFrame::_complete_window_restore() {
  if (!IsShown()) Show(true);
  if (IsIconized()) Iconize(false);
  if (!platform::WindowOps::bring_to_front(*this))
    log_debug("the window system did not give the main window the focus");
}

// The state is tested inside the queued call, not by the calling thread, so it is the state at the
// moment of the change. A minimised window counts as not visible and is restored.
void MainFrame::toggle_window_visibility() {
  shell_.safe_call_after([this] {
    if (IsShown() && !IsIconized())
      hide_to_tray(false, false);
    else
      show_from_tray();
  });
}

void MainFrame::on_resize(wxSizeEvent& evt) {
  // Skip lets the frame's own size handling run too, which fits the panel to the client area.
  evt.Skip();
  Layout();
}

// Starts removing up to three temporary files in the background, then closes the window. With five
// files the thread takes three and on_close goes through all five; the error_code form of remove
// makes a file that is already gone harmless in either place.
void MainFrame::on_exit_app() {
  features_->playback._close_current_player();
  std::vector<std::string> first;
  for (size_t i = 0; i < shell_.temp_danmaku_files.size() && i < 3; ++i)
    first.push_back(shell_.temp_danmaku_files[i]);
  // The paths are copied into the thread, since the frame and its shell may be destroyed while it
  // runs. An exception leaving a thread would end the process, which is why remove reports errors
  // through `ec`.
  std::thread([first] {
    for (const auto& p : first) {
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  }).detach();
  // Sends the close event, so the rest of the clean-up happens in on_close. The forced close tells
  // handlers that it cannot be refused.
  Close(true);
}

void MainFrame::on_close(wxCloseEvent&) {
  // A close event that arrives when the shell is already closing must not repeat the clean-up.
  if (shell_.closing()) {
    Destroy();
    return;
  }
  // First of all, so that results still on their way from workers do not reach features that are
  // being stopped.
  shell_.gate->close();
  features_->social.stop_msg_poll_timer();
  if (features_->sync.has_open_socket()) features_->sync.close_socket_in_background();
  try {
    // An empty cookie set is not written. A failure to save is swallowed, because it must not keep
    // the window from closing.
    if (shell_.client && !shell_.client->get_cookies_dict().empty())
      features_->accounts._save_current_cookies();
  } catch (...) {
  }
  features_->playback._close_current_player();
  try {
    features_->desktop.cleanup_global_hotkeys();
    features_->playback.cleanup_audio_player();
  } catch (...) {
  }
  for (const auto& p : shell_.temp_danmaku_files) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
  features_->desktop.stop_tray();
  // Destroy deletes the frame later, when pending events are done, so returning from this handler
  // is still valid.
  Destroy();
}

MainFrame* create_main_window(MainFrame::Options options) {
  // The player, the chat and every other frame over this one keep their
  // keys to themselves.
  ui::keep_keys_in_their_window();
  auto* frame = new MainFrame(std::move(options));
  try {
    // On false, construct has already shown its message and called Destroy, so the pointer is
    // dropped here and must not be deleted.
    if (!frame->construct()) return nullptr;
  } catch (...) {
    // The start-up reports it; the half-built window goes away first.
    frame->shell().gate->close();
    // wx frames are released with Destroy and not with delete. The exception then goes on to the
    // caller with its original type.
    frame->Destroy();
    throw;
  }
  return frame;
}

// The ordinary start: system message boxes, a real service client and the home feed loaded.
MainFrame* create_main_window() { return create_main_window(MainFrame::Options{}); }

}  // namespace vorlent::app
