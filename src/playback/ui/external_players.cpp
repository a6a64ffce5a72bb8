// The players outside the program: the video page in the browser and
// PotPlayer with the stream's headers.
#include "playback/ui/playback_feature.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/log.h"
#include "platform/app_paths.h"
#include "platform/player_locator.h"
#include "service/network_config.h"
#include "ui/text.h"

namespace vorlent::app {

namespace {
// Turned into both the page address the browser opens and the default referer that PotPlayer is
// given.
std::string main_site() { return service::host_url(service::Host::MainSite); }
}  // namespace

// Opens the video's web page in the browser, addressed by bvid or aid. When neither gives a usable
// address nothing opens, and the log notes it only if a bvid was passed; an empty bvid ends the
// call silently. The third argument is ignored.
void PlaybackFeature::_fallback_play(const std::string& bvid, std::int64_t aid, const std::string&) {
  auto url = playback::video_page_url(main_site(), bvid, aid);
  if (!url) {
    if (!bvid.empty()) log_warning("no well-formed video id for the page; nothing opened");
    return;
  }
  if (launchers.open_browser) launchers.open_browser(*url);
}

// Returns true once start_process reports no error. There are at most two attempts: the first
// existing candidate or the user's pick, then one more pick if that start fails. A "no" or a
// cancelled file dialog returns false at once.
bool PlaybackFeature::try_potplayer_with_headers(const std::string& url, const Headers& headers,
                                                 const std::optional<std::string>& danmaku_path) {
  namespace fs = std::filesystem;
  // The error_code overload turns an unreadable or missing path into a plain "no" instead of an
  // exception, so one bad candidate does not stop the search.
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
  };
  std::vector<fs::path> candidates;
  // The order here is the priority: the saved path, the registered ones, the program's own folder,
  // then the standard locations. The first that exists is taken, so a path the user chose earlier
  // beats the rest.
  if (shell_.player_config_manager)
    if (auto saved = shell_.player_config_manager->get_potplayer_path()) candidates.emplace_back(*saved);
  for (auto& p : platform::PlayerLocator::registered_potplayer()) candidates.push_back(p);
  const fs::path own = platform::program_dir();
  candidates.push_back(own / "PotPlayerMini64.exe");
  candidates.push_back(own / "PotPlayerMini.exe");
  for (auto& p : platform::PlayerLocator::standard_potplayer_paths()) candidates.push_back(p);

  std::optional<std::string> exe;
  for (const auto& c : candidates)
    if (exists(c)) {
      exe = c.string();
      break;
    }
  if (!exe) {
    if (!shell_.ask_yes_no(u8("未找到PotPlayer播放器\n\n是否要选择PotPlayer执行文件？"),
                           u8("PotPlayer未找到")))
      return false;
    exe = _select_potplayer_exe();
    if (!exe) return false;
  }
  const std::string referer_default = main_site() + "/";
  // Gives the error text of a failed start, or nothing on success. Without a launcher the fixed
  // text stands in, so that case takes the failure branch too.
  auto start = [&](const std::string& executable) {
    auto argv = playback::potplayer_arguments(executable, url, headers, danmaku_path, referer_default);
    return launchers.start_process ? launchers.start_process(argv)
                                   : std::optional<std::string>("no launcher");
  };
  auto error = start(*exe);
  if (!error) return true;
  if (!shell_.ask_yes_no(u8("启动PotPlayer失败:\n") + u8(*error) +
                             u8("\n\n是否要重新选择PotPlayer执行文件？"),
                         u8("启动失败")))
    return false;
  auto again = _select_potplayer_exe();
  if (!again) return false;
  error = start(*again);
  if (!error) return true;
  shell_.show_error(u8("启动选择的PotPlayer也失败:\n") + u8(*error), u8("错误"));
  return false;
}

// Asks until the path contains "potplayer" in any letter case, or the dialog is cancelled, which
// returns nothing. The whole path is searched, folder names included.
std::optional<std::string> PlaybackFeature::_select_potplayer_exe() {
  if (!shell_.dialogs) return std::nullopt;
  for (;;) {
    auto picked = shell_.dialogs->pick_existing_file(
        shell_.frame, u8("请选择PotPlayer执行文件"),
        u8("可执行文件 (*.exe)|*.exe|所有文件 (*.*)|*.*"));
    if (!picked) return std::nullopt;
    std::string path = to_utf8(*picked);
    std::string lower = path;
    // The parameter is unsigned char because UTF-8 bytes above 127 would be negative as plain
    // char, and tolower is undefined for those.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("potplayer") != std::string::npos) {
      // Handed to the config manager before returning, as try_potplayer_with_headers looks there
      // first on its next call.
      if (shell_.player_config_manager) shell_.player_config_manager->set_potplayer_path(path);
      return path;
    }
    if (shell_.dialogs)
      shell_.dialogs->message(shell_.frame, u8("选择的文件似乎不是PotPlayer执行文件\n\n请重新选择"),
                              u8("警告"), BoxKind::Warning);
  }
}

}  // namespace vorlent::app
