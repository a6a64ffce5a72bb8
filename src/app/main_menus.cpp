// The main window's menu bar and its own accelerator table.
#include <wx/button.h>
#include <wx/menu.h>

#include <functional>
#include <memory>

#include "accounts/ui/accounts_feature.h"
#include "live/ui/live_feature.h"
#include "settings/ui/settings_menu_feature.h"
#include "upload/ui/upload_feature.h"
#include "app/main_window.h"
#include "ui/text.h"
#include "lists/ui/lists_feature.h"

namespace vorlent::app {

namespace {

// Builds the main window's menu bar from tables of entries and turns key presses into menu
// commands. build_menus sends each table through one fill step, which makes the submenus, marks
// the current settings and binds a handler to each new item's id. It also keeps the id of one item
// for build_accelerators, which therefore runs later and also needs the search button to exist.
// run_accelerator looks a key up in the kept accelerator list, then in the menus, and sends the
// match as a wxEVT_MENU event, so that a key and a click end in the same handler.
enum class Kind { Plain, Check, Radio, Separator };

// One row of a menu table. Rows are appended in table order, so that is the order on screen. A
// separator uses only submenu and kind, which is why its handler may be null; the other kinds need
// a callable handler, since it is called without a check.
struct MenuEntry {
  const char* submenu;  // nullptr: directly in the menu
  Kind kind;
  const char* label;    // with "\t" and the accelerator where there is one
  const char* help;
  std::function<void()> handler;
  const char* marked_when = nullptr;  // for check and radio items: the value that marks it
};

}  // namespace

// Reads the settings that decide the marks, so player_config_manager, player_mode and
// audio_playback_mode have to be set before the call. The account menu is only created here,
// empty, and kept in the shell.
void MainFrame::build_menus() {
  auto* bar = new wxMenuBar();
  shell_.login_menu = new wxMenu();
  bar->Append(shell_.login_menu, u8("账号(&A)"));

  // The handlers copy these two small lambdas, which hold just the frame pointer, so nothing
  // refers to locals of this function after it returns. The feature is looked up when the command
  // runs.
  auto lists = [this]() -> ListsFeature& { return this->lists(); };
  auto settings = [this]() -> SettingsMenuFeature& { return this->settings_menu(); };

  std::vector<MenuEntry> content = {
      {"历史记录(&H)", Kind::Plain, "观看历史\tCtrl+H", "查看观看历史记录", [=] { lists().on_view_history(); }},
      {"历史记录(&H)", Kind::Plain, "清空观看历史", "清空观看历史的所有记录", [=] { lists().on_clear_history_menu(); }},
      {"历史记录(&H)", Kind::Separator, "", "", nullptr},
      {"历史记录(&H)", Kind::Plain, "投币记录", "查看投币记录", [=] { lists().on_view_coin_list(); }},
      {"历史记录(&H)", Kind::Plain, "点赞记录", "查看点赞记录", [=] { lists().on_view_like_list(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
      {nullptr, Kind::Plain, "稍后再看\tCtrl+Y", "查看稍后再看列表", [=] { lists().on_view_toview(); }},
      {nullptr, Kind::Plain, "清空稍后再看", "清空稍后再看的所有视频", [=] { lists().on_clear_toview_menu(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
      {nullptr, Kind::Plain, "我的收藏夹", "查看我的收藏夹", [=] { lists().on_view_favorites(); }},
      {nullptr, Kind::Plain, "我的追番", "查看追番列表", [=] { lists().on_view_bangumi(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
      {nullptr, Kind::Plain, "关注动态\tCtrl+D", "查看关注用户的动态", [=] { lists().on_view_dynamics(); }},
      {nullptr, Kind::Plain, "我的专栏", "查看我发布的专栏文章", [=] { lists().on_view_articles(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
      {nullptr, Kind::Plain, "视频投稿\tCtrl+U", "上传视频到B站", [this] { upload().on_upload_video(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
      {nullptr, Kind::Plain, "视频分类\tCtrl+T", "浏览视频分类", [=] { lists().on_show_categories(); }},
      {nullptr, Kind::Plain, "排行榜\tCtrl+K", "查看视频排行榜", [=] { lists().on_ranking_menu(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
      {nullptr, Kind::Plain, "直播\tCtrl+L", "进入直播菜单", [this] { live().on_live_menu(); }},
  };

  const std::string player = shell_.player_mode;
  const std::string audio = shell_.audio_playback_mode;
  const std::string memory = shell_.player_config_manager->get_playback_memory_mode();
  const std::string home = shell_.player_config_manager->get_home_feed_mode();
  // An unknown stored value falls back to the default mark, so one radio item always matches. The
  // player mode above has no such fallback: a value outside its four rows leaves all of them
  // unchecked.
  const char* audio_mark = audio == "single_loop" ? "single_loop" : audio == "sequential" ? "sequential" : "default";
  const char* memory_mark = memory == "always_resume" ? "always_resume" : memory == "never_resume" ? "never_resume" : "ask";
  const char* home_mark = home == "app" ? "app" : "web";

  // Neighbouring radio rows of one submenu form one exclusive group in wx. Keep them adjacent,
  // since a separator or an item of another kind between them would split the group.
  std::vector<MenuEntry> settings_entries = {
      {"播放器设置", Kind::Check, "内置播放器", "使用内置播放器播放视频", [=] { settings().on_player_builtin(); }, "builtin"},
      {"播放器设置", Kind::Check, "PotPlayer", "使用PotPlayer播放视频", [=] { settings().on_player_potplayer(); }, "potplayer"},
      {"播放器设置", Kind::Check, "音频播放器", "仅播放视频音频流（无画面）", [=] { settings().on_player_audio(); }, "audio"},
      {"播放器设置", Kind::Check, "网页播放", "在浏览器中播放视频", [=] { settings().on_player_web(); }, "web"},
      {"播放模式", Kind::Radio, "默认", "播放完当前内容后停止（默认模式）", [=] { settings().on_playback_default(); }, "default"},
      {"播放模式", Kind::Radio, "单集循环", "播放完当前内容后重新开始播放", [=] { settings().on_playback_single_loop(); }, "single_loop"},
      {"播放模式", Kind::Radio, "顺序播放", "播放完当前内容后播放下一项（类似F4键）", [=] { settings().on_playback_sequential(); }, "sequential"},
      {"播放记忆", Kind::Radio, "从头播放", "关闭播放记忆功能，总是从头开始", [=] { settings().on_playback_memory("never_resume"); }, "never_resume"},
      {"播放记忆", Kind::Radio, "继续播放", "自动从上次位置继续播放", [=] { settings().on_playback_memory("always_resume"); }, "always_resume"},
      {"播放记忆", Kind::Radio, "询问播放", "播放时询问是否续播（默认）", [=] { settings().on_playback_memory("ask"); }, "ask"},
      {"播放控制", Kind::Plain, "上一个视频\tF3", "播放上一个视频（仅在音频播放器模式下有效）", [=] { settings().on_play_previous_item_menu(); }},
      {"播放控制", Kind::Plain, "下一个视频\tF4", "播放下一个视频（仅在音频播放器模式下有效）", [=] { settings().on_play_next_item_menu(); }},
      {"播放控制", Kind::Separator, "", "", nullptr},
      {"播放控制", Kind::Plain, "暂停/继续\tF7", "暂停或继续播放（仅在音频播放器模式下有效）", [=] { settings().on_play_pause_menu(); }},
      {"播放控制", Kind::Plain, "停止播放\tF8", "停止播放（仅在音频播放器模式下有效）", [=] { settings().on_stop_playback_menu(); }},
      {"播放控制", Kind::Separator, "", "", nullptr},
      {"播放控制", Kind::Plain, "减小音量\tF9", "减小音量（仅在音频播放器模式下有效）", [=] { settings().on_volume_decrease_menu(); }},
      {"播放控制", Kind::Plain, "增加音量\tF10", "增加音量（仅在音频播放器模式下有效）", [=] { settings().on_volume_increase_menu(); }},
      {"首页模式", Kind::Radio, "网页端", "使用网页端首页推荐（默认）", [=] { settings().on_home_feed_web(); }, "web"},
      {"首页模式", Kind::Radio, "移动端", "使用移动端首页推荐", [=] { settings().on_home_feed_app(); }, "app"},
  };
  // Returns a std::string so that the comparison with marked_when is by text and not by pointer.
  // Submenus without marks give an empty string.
  auto current_mark = [&](const std::string& submenu) -> std::string {
    if (submenu == "播放器设置") return player;
    if (submenu == "播放模式") return audio_mark;
    if (submenu == "播放记忆") return memory_mark;
    if (submenu == "首页模式") return home_mark;
    return "";
  };

  auto fill = [&](wxMenu* menu, const std::vector<MenuEntry>& entries) {
    // Submenus made so far in this call. A name seen again reuses its menu, so the rows of one
    // submenu need not be adjacent, and the first row that names it fixes its place.
    std::vector<std::pair<std::string, wxMenu*>> subs;
    auto target = [&](const char* name) -> wxMenu* {
      if (!name) return menu;
      for (auto& [n, m] : subs)
        if (n == name) return m;
      auto* m = new wxMenu();
      menu->AppendSubMenu(m, u8(name));
      subs.emplace_back(name, m);
      return m;
    };
    for (const auto& e : entries) {
      wxMenu* m = target(e.submenu);
      if (e.kind == Kind::Separator) {
        m->AppendSeparator();
        continue;
      }
      wxItemKind kind = e.kind == Kind::Check ? wxITEM_CHECK : e.kind == Kind::Radio ? wxITEM_RADIO : wxITEM_NORMAL;
      wxMenuItem* item = m->Append(wxID_ANY, u8(e.label), u8(e.help), kind);
      // A radio group starts with its first item checked, and checking another moves the mark.
      // With home mode "app", the "web" row is passed over and the "app" row takes the mark from
      // it.
      if (e.marked_when && e.submenu && current_mark(e.submenu) == e.marked_when) item->Check(true);
      // Copied because the entry belongs to a local table that is gone when the command arrives.
      auto handler = e.handler;
      Bind(wxEVT_MENU, [handler](wxCommandEvent&) { handler(); }, item->GetId());
      // Matched on the full label, accelerator included. A change to that row's text has to be
      // repeated here, or toview_id_ keeps wxID_ANY and the Ctrl+Y entry of the accelerator table
      // no longer names this item.
      if (std::string(e.label) == "稍后再看\tCtrl+Y") toview_id_ = item->GetId();
    }
  };

  auto* content_menu = new wxMenu();
  fill(content_menu, content);
  bar->Append(content_menu, u8("内容(&C)"));
  auto* settings_menu = new wxMenu();
  fill(settings_menu, settings_entries);
  bar->Append(settings_menu, u8("设置(&S)"));

  auto* help = new wxMenu();
  std::vector<MenuEntry> help_entries = {
      {nullptr, Kind::Plain, "升级日志", "查看程序升级日志", [=] { settings().on_update_log(); }},
      {nullptr, Kind::Plain, "加入QQ群", "加入VorlentQQ群", [=] { settings().on_qq_group(); }},
      {nullptr, Kind::Separator, "", "", nullptr},
  };
  fill(help, help_entries);
  help->Append(wxID_ABOUT, u8("关于程序"), u8("关于Vorlent"));
  Bind(wxEVT_MENU, [=](wxCommandEvent&) { settings().on_about(); }, wxID_ABOUT);
  bar->Append(help, u8("帮助(&H)"));

  // Menu commands travel up to the frame, so this binding works wherever in the menu bar the item
  // with this id is placed.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_exit_app(); }, AccountsFeature::kExitProgramId);
  accounts().bind_menu_commands();
  SetMenuBar(bar);
}

// Call it after build_menus, which sets toview_id_, and after build_controls, which creates the
// search button.
void MainFrame::build_accelerators() {
  const int search_id = shell_.search_btn->GetId();
  // Consulted before the menu bar: these keys win over menu accelerators
  // and mnemonics that share them.
  wxAcceleratorEntry entries[] = {
      {wxACCEL_ALT, 'S', search_id},
      {wxACCEL_CTRL, 'Q', ID_HOTKEY_LIKE},
      {wxACCEL_CTRL, 'W', ID_HOTKEY_COIN},
      {wxACCEL_CTRL, 'E', ID_HOTKEY_FAVORITE},
      {wxACCEL_CTRL, 'R', ID_HOTKEY_TRIPLE},
      {wxACCEL_CTRL, 'Y', toview_id_},
      {wxACCEL_NORMAL, WXK_ESCAPE, ID_HOTKEY_ESCAPE},
  };
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(entries)), entries));
  // run_accelerator searches this copy, so it has to hold the same entries as the table set on the
  // window.
  accelerators_.assign(std::begin(entries), std::end(entries));
  // The accelerator arrives as a menu event with the button's id; a click on the button is a
  // wxEVT_BUTTON and is bound separately in bind_events.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { lists().on_search(); }, search_id);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_hotkey_like(); }, ID_HOTKEY_LIKE);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_hotkey_coin(); }, ID_HOTKEY_COIN);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_hotkey_favorite(); }, ID_HOTKEY_FAVORITE);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_hotkey_triple(); }, ID_HOTKEY_TRIPLE);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_hotkey_escape(); }, ID_HOTKEY_ESCAPE);
}

namespace {

// Letters compare in upper case, and the caller has already raised `key`: 'q' (113) becomes 'Q'
// (81). Modifiers must be equal, so Ctrl+Shift+Y does not match a Ctrl+Y entry.
bool same_key(const wxAcceleratorEntry& a, int flags, int key) {
  int k = a.GetKeyCode();
  if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
  return a.GetFlags() == flags && k == key;
}

// The enabled item of `menu` (or of its submenus) whose accelerator is the key.
wxMenuItem* item_for_key(wxMenu* menu, int flags, int key) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    // Depth first in menu order, so the first match wins when two items share a key. An item that
    // opens a submenu is never a match itself.
    if (wxMenu* sub = item->GetSubMenu()) {
      if (wxMenuItem* found = item_for_key(sub, flags, key)) return found;
      continue;
    }
    // GetAccel returns a new object that the caller owns, or null when the item has no
    // accelerator.
    std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
    if (accel && item->IsEnabled() && same_key(*accel, flags, key)) return item;
  }
  return nullptr;
}

}  // namespace

bool MainFrame::run_accelerator(const wxKeyEvent& evt) {
  // GTK gives the focused control the key first, and the text box and the
  // tree view bind some of ours (Ctrl+U, Ctrl+M, Ctrl+P) to their own moves.
  int flags = wxACCEL_NORMAL;
  if (evt.ControlDown()) flags |= wxACCEL_CTRL;
  if (evt.AltDown()) flags |= wxACCEL_ALT;
  if (evt.ShiftDown()) flags |= wxACCEL_SHIFT;
  int key = evt.GetKeyCode();
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  int id = wxID_NONE;
  // The window's own table comes first. Ctrl+Y is found here and the menus are not searched; F3 is
  // not in the table, so the loop below finds it in the settings menu.
  for (const auto& a : accelerators_)
    if (same_key(a, flags, key)) {
      id = a.GetCommand();
      break;
    }
  if (id == wxID_NONE && GetMenuBar()) {
    for (size_t i = 0; i < GetMenuBar()->GetMenuCount() && id == wxID_NONE; ++i)
      if (wxMenuItem* item = item_for_key(GetMenuBar()->GetMenu(i), flags, key)) id = item->GetId();
  }
  // False lets the caller pass the key on. Once an id is found the result is true, whatever the
  // handler did with it.
  if (id == wxID_NONE) return false;
  wxCommandEvent command(wxEVT_MENU, id);
  command.SetEventObject(this);
  // Runs the handler at once, before this function returns.
  ProcessWindowEvent(command);
  return true;
}

}  // namespace vorlent::app
