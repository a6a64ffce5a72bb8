/*
 * Carries out the commands of the settings, playback and help menus. A settings command writes the
 * file first and updates the shell, the player or the home list only if that worked; otherwise it
 * puts the menu's mark back on the value still in use. Marks are set by finding a submenu by its
 * name in the menu bar and comparing item labels with the choice tables. Previous and next go
 * through PlaybackPort, while pause, stop and volume act on the audio player directly and only in
 * "audio" mode.
 */
#include "settings/ui/settings_menu_feature.h"

#include <wx/menu.h>
#include <wx/utils.h>

#include <cstring>

#include "app/shell/ports/lists_port.h"
#include "app/shell/ports/playback_port.h"
#include "common/app_info.h"
#include "common/log.h"
#include "platform/app_paths.h"
#include "platform/process.h"
#include "playback/audio_player.h"
#include "settings/menu_choices.h"
#include "ui/background.h"

namespace vorlent::app {

namespace {

// These names must equal the submenu labels in the menu bar, since items_of() finds a submenu by
// its text. With a different label it finds no items and no mark is set.
constexpr const char* kPlayerSubmenu = "播放器设置";
constexpr const char* kAudioModeSubmenu = "播放模式";
constexpr const char* kMemorySubmenu = "播放记忆";
constexpr const char* kHomeSubmenu = "首页模式";

// Copies a table into a vector, so that tables of different lengths get one type and mark_choice()
// can pick among them in one expression.
template <size_t N>
std::vector<settings::MenuChoice> choices_of(const std::array<settings::MenuChoice, N>& table) {
  return {table.begin(), table.end()};
}

// Searches depth first and tests a submenu's own label before going into it. The label text is
// compared without mnemonics and accelerators. Returns null if no submenu has the name.
wxMenu* submenu_named(wxMenu* menu, const wxString& name) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    wxMenu* sub = item->GetSubMenu();
    if (!sub) continue;
    if (item->GetItemLabelText() == name) return sub;
    if (wxMenu* found = submenu_named(sub, name)) return found;
  }
  return nullptr;
}

// The opener of the desktop for a file, with the path as its one argument.
std::vector<std::string> opener_command(const std::filesystem::path& file) {
#ifdef __APPLE__
  return {"open", file.string()};
#else
  return {"xdg-open", file.string()};
#endif
}

}  // namespace

SettingsMenuFeature::SettingsMenuFeature(Shell& shell)
    : community_group_url(COMMUNITY_GROUP_URL), shell_(shell) {
  // Kept in a member so that it can be replaced; on_qq_group() checks that it is set before
  // calling it.
  open_browser = [](const std::string& url) { return wxLaunchDefaultBrowser(u8(url)); };
}

// ---- player kind -------------------------------------------------------------

void SettingsMenuFeature::set_player(std::string_view mode) {
  if (!shell_.player_config_manager) return;
  if (!shell_.player_config_manager->set_player_mode(std::string(mode))) {
    log_warning("the player kind was not stored");
    // The menu moved its mark on the click: it shows the kind still in use.
    _update_player_menu_status();
    return;
  }
  // Changed only after the file holds the new kind, because the playback commands and the menu
  // marks both go by this copy.
  shell_.player_mode = std::string(mode);
  _update_player_menu_status();
}

void SettingsMenuFeature::on_player_builtin() { set_player("builtin"); }
void SettingsMenuFeature::on_player_potplayer() { set_player("potplayer"); }
void SettingsMenuFeature::on_player_audio() { set_player("audio"); }
void SettingsMenuFeature::on_player_web() { set_player("web"); }

// Gives an empty list when there is no frame, menu bar or matching submenu, so callers can loop
// over it without checks. Separators are left out, and the search ends at the first menu that
// contains the name.
std::vector<wxMenuItem*> SettingsMenuFeature::items_of(const char* submenu) const {
  std::vector<wxMenuItem*> out;
  wxMenuBar* bar = shell_.frame ? shell_.frame->GetMenuBar() : nullptr;
  if (!bar) return out;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    if (wxMenu* sub = submenu_named(bar->GetMenu(i), u8(submenu))) {
      for (wxMenuItem* item : sub->GetMenuItems())
        if (!item->IsSeparator()) out.push_back(item);
      break;
    }
  }
  return out;
}

void SettingsMenuFeature::mark_choice(const char* submenu, const std::string& value) {
  // The names are compared as string_view to compare their text, not their addresses. A name other
  // than the first two selects the home feed table, so a new submenu needs its own case here.
  const auto& table = submenu == std::string_view(kAudioModeSubmenu) ? choices_of(settings::kAudioPlaybackChoices)
                      : submenu == std::string_view(kMemorySubmenu)  ? choices_of(settings::kPlaybackMemoryChoices)
                                                                     : choices_of(settings::kHomeFeedChoices);
  for (const auto& choice : table) {
    if (choice.value != value) continue;
    for (wxMenuItem* item : items_of(submenu))
      if (item->IsCheckable() && to_utf8(item->GetItemLabelText()) == choice.label) item->Check(true);
  }
}

// Clears the old marks before setting the new one. The mark follows shell_.player_mode, not the
// file, and a mode outside the table leaves the submenu without a mark.
void SettingsMenuFeature::_update_player_menu_status() {
  auto items = items_of(kPlayerSubmenu);
  for (wxMenuItem* item : items)
    if (item->IsCheckable()) item->Check(false);
  for (const auto& choice : settings::kPlayerChoices) {
    if (choice.value != shell_.player_mode) continue;
    for (wxMenuItem* item : items)
      if (item->IsCheckable() && to_utf8(item->GetItemLabelText()) == choice.label) item->Check(true);
  }
}

// ---- audio playback mode -------------------------------------------------------

void SettingsMenuFeature::set_audio_mode(std::string_view mode) {
  if (!shell_.player_config_manager) return;
  if (!shell_.player_config_manager->set_audio_playback_mode(std::string(mode))) {
    log_warning("the playback mode was not stored");
    mark_choice(kAudioModeSubmenu, shell_.audio_playback_mode);
    return;
  }
  shell_.audio_playback_mode = std::string(mode);
  // The mode is already stored and in the shell at this point. An exception from the player is
  // only logged and undoes neither.
  try {
    playback::set_audio_playback_mode(std::string(mode));
    if (mode == "default") {
      // Removes the callback that an earlier choice of "sequential" may have installed, so the
      // player no longer moves on to the next item.
      playback::set_audio_next_track_callback(nullptr);
    } else if (mode == "sequential") {
      // Looked up once, when the mode is chosen, and not again at each track's end. If no port is
      // found, the callback does nothing.
      PlaybackPort* playback = shell_.ports.find<PlaybackPort>();
      const ui::LivenessToken alive(shell_.frame, shell_.gate);
      // Called from the player's own thread at a track's end; the step is
      // the main window's, on the GUI thread.
      playback::set_audio_next_track_callback([playback, alive] {
        if (playback) alive.post([playback] { playback->play_next_item(); });
      });
    }
  } catch (const std::exception& e) {
    log_debug(std::string("audio player mode: ") + e.what());
  }
}

void SettingsMenuFeature::on_playback_default() { set_audio_mode("default"); }
void SettingsMenuFeature::on_playback_single_loop() { set_audio_mode("single_loop"); }
void SettingsMenuFeature::on_playback_sequential() { set_audio_mode("sequential"); }

// Takes the mode as free text, so a value outside the valid list can arrive here. The setter
// rejects it with an exception, which is logged and leaves the file unchanged.
void SettingsMenuFeature::on_playback_memory(const std::string& mode) {
  if (!shell_.player_config_manager) return;
  try {
    if (!shell_.player_config_manager->set_playback_memory_mode(mode)) {
      log_warning("the playback memory mode was not stored");
      mark_choice(kMemorySubmenu, shell_.player_config_manager->get_playback_memory_mode());
    }
  } catch (const settings::SettingValueError& e) {
    log_warning(std::string("playback memory: ") + e.what());
  }
}

// ---- home feed -------------------------------------------------------------

void SettingsMenuFeature::set_home_mode(std::string_view mode) {
  if (!shell_.player_config_manager) return;
  if (!shell_.player_config_manager->set_home_feed_mode(std::string(mode))) {
    log_warning("the home feed mode was not stored");
    // The mark comes from the file, read again, because the failed store has left the previous
    // mode there.
    mark_choice(kHomeSubmenu, shell_.player_config_manager->get_home_feed_mode());
    return;
  }
  // The new mode is stored in either case, but the list is reloaded only while the home view is
  // showing, so that another view is not replaced.
  if (shell_.mode != modes::kHome) return;
  if (ListsPort* lists = shell_.ports.find<ListsPort>()) lists->_load_home_first();
}

void SettingsMenuFeature::on_home_feed_web() { set_home_mode("web"); }
void SettingsMenuFeature::on_home_feed_app() { set_home_mode("app"); }

// ---- playback control --------------------------------------------------------

void SettingsMenuFeature::on_play_previous_item_menu() {
  if (PlaybackPort* playback = shell_.ports.find<PlaybackPort>()) playback->play_previous_item();
}

void SettingsMenuFeature::on_play_next_item_menu() {
  if (PlaybackPort* playback = shell_.ports.find<PlaybackPort>()) playback->play_next_item();
}

// Runs the action only in "audio" mode and does nothing for the other player kinds. No exception
// from the action gets past this point into the menu event handling; it is logged with the given
// word in front.
void SettingsMenuFeature::with_audio_player(const char* what, const std::function<void()>& action) {
  if (shell_.player_mode != "audio") return;
  try {
    action();
  } catch (const std::exception& e) {
    log_debug(std::string(what) + ": " + e.what());
  } catch (...) {
    log_debug(std::string(what) + ": unknown error");
  }
}

void SettingsMenuFeature::on_play_pause_menu() {
  with_audio_player("pause", [] { playback::get_audio_player()->toggle_play_pause(); });
}

void SettingsMenuFeature::on_stop_playback_menu() {
  with_audio_player("stop", [] { playback::get_audio_player()->stop(); });
}

void SettingsMenuFeature::on_volume_decrease_menu() {
  with_audio_player("volume", [] {
    auto player = playback::get_audio_player();
    // The step starts from the player's current volume, not a remembered one: 0.5 goes to 0.45,
    // and 0.03 stops at 0.
    player->set_volume(settings::stepped_volume(player->get_volume(), -1));
  });
}

void SettingsMenuFeature::on_volume_increase_menu() {
  with_audio_player("volume", [] {
    auto player = playback::get_audio_player();
    player->set_volume(settings::stepped_volume(player->get_volume(), +1));
  });
}

// ---- help ------------------------------------------------------------------

void SettingsMenuFeature::on_about() {
  shell_.dialogs->message(shell_.frame, u8("Vorlent\n版本号：") + u8(APP_VERSION), u8("关于程序"),
                          BoxKind::Information);
}

void SettingsMenuFeature::on_update_log() {
  // A folder set in program_folder takes precedence over the program's own directory.
  const std::filesystem::path folder = program_folder.empty() ? platform::program_dir() : program_folder;
  const std::filesystem::path file = folder / "update.txt";
  std::error_code ec;
  // With the error code overload a path that cannot be examined counts as missing and leads to the
  // warning, where the other overload would throw.
  if (!std::filesystem::is_regular_file(file, ec)) {
    shell_.dialogs->message(shell_.frame,
                            u8("升级日志文件(update.txt)不存在\n请确保update.txt文件位于程序目录下"),
                            u8("文件未找到"), BoxKind::Warning);
    return;
  }
  // The opener may wait for the program it starts: never on the GUI thread.
  const std::vector<std::string> argv = opener_command(file);
  // The work returns an error text, and an empty one means success. It gets its own copy of argv
  // because this method may return before the work runs. Dialogs are left to the two callbacks:
  // the first reports a failed opener, the second an exception thrown by the work.
  ui::run_in_background(
      shell_.frame,
      [argv]() -> std::string {
        platform::ProgramResult r = platform::run_program(argv);
        if (!r.started()) return argv[0] + ": " + std::strerror(r.start_error);
        if (!r.succeeded()) {
          // The opener's own error output is preferred; without it the text is built from the exit
          // status, such as "xdg-open 退出状态 3". Trailing line breaks are then removed so that the
          // dialog does not end in blank lines.
          std::string reason = r.errors.empty() ? argv[0] + " 退出状态 " + std::to_string(r.exit_status) : r.errors;
          while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
          return reason;
        }
        return {};
      },
      [this](const std::string& error) {
        if (error.empty()) return;
        shell_.dialogs->message(shell_.frame, u8("无法打开升级日志文件：\n") + u8(error), u8("错误"),
                                BoxKind::Error);
      },
      [this](const ui::WorkError& e) {
        shell_.dialogs->message(shell_.frame, u8("无法打开升级日志文件：\n") + u8(e.message), u8("错误"),
                                BoxKind::Error);
      },
      shell_.gate);
}

void SettingsMenuFeature::on_qq_group() {
  // Without an address the user gets a status message, and the browser is not started.
  if (community_group_url.empty()) {
    shell_.set_status(u8("本版本没有QQ群链接"));
    return;
  }
  if (open_browser && !open_browser(community_group_url)) log_warning("the browser did not open the group page");
}

}  // namespace vorlent::app
