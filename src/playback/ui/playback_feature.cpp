#include "playback/ui/playback_feature.h"

#include "app/shell/ports/tray_port.h"

#include <wx/thread.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "ui/text.h"
#include "common/log.h"
#include "app/shell/ports/emote_port.h"
#include "app/shell/ports/lists_port.h"
#include "app/shell/ports/sync_port.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "playback/danmaku_converter.h"
#include "platform/app_paths.h"
#include "platform/player_locator.h"
#include "service/network_config.h"

namespace vorlent::app {

using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {
// The audio player's notices go to the watch-together room, when there is
// one. They come on the GUI thread or on the global hotkeys' thread; the
// room, like every feature, is reached on the GUI thread only, and only
// while the main window lives (the player outlives it).
class MainWindowAudioParent : public playback::AudioPlayerParent {
 public:
  MainWindowAudioParent(const Ports* ports, ui::LivenessToken alive) : ports_(ports), alive_(std::move(alive)) {}
  void send_sync_pause_audio() override {
    tell([](SyncPort& s) { s.send_sync_pause_audio(); });
  }
  void send_sync_play_audio() override {
    tell([](SyncPort& s) { s.send_sync_play_audio(); });
  }
  void send_sync_seek_audio(std::int64_t position_ms) override {
    tell([position_ms](SyncPort& s) { s.send_sync_seek_audio(position_ms); });
  }
  // The room applies its commands on the GUI thread: a call from any other
  // thread is the user's own key.
  bool _is_sync_triggered() const override {
    if (!wxThread::IsMain() || !alive_.alive()) return false;
    auto* s = ports_->find<SyncPort>();
    return s && s->_is_sync_triggered();
  }

 private:
  void tell(std::function<void(SyncPort&)> notice) const {
    auto run = [ports = ports_, notice = std::move(notice)] {
      if (auto* s = ports->find<SyncPort>()) notice(*s);
    };
    if (!wxThread::IsMain()) {
      alive_.post(std::move(run));
      return;
    }
    if (alive_.alive()) run();
  }
  const Ports* ports_;
  ui::LivenessToken alive_;
};

using service::given_bvid;
using service::given_id;

std::string main_site() { return service::host_url(service::Host::MainSite); }

// A danmaku file whose path has not reached the main window's list yet. If
// the queued hand-over is dropped (the window is closing), nobody would
// delete the file at exit: it goes at once.
struct PendingDanmakuFile {
  std::string path;
  bool taken = false;
  ~PendingDanmakuFile() {
    if (taken) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const char* kNothingToPlay = "该条目没有可播放的链接。";
const char* kSeasonNotPlayable = "该条目是番剧或影视的整季条目，无法在这里直接播放。";
const char* kNoAudio = "无法获取音频流，请检查视频是否可用";
const char* kAudioErrorTitle = "音频播放器错误";
}  // namespace

PlaybackFeature::PlaybackFeature(Shell& shell) : shell_(shell) {
  shell_.modes.add_action(actions::kPlayPart, [this](int, const ResultItem& row) {
    std::int64_t aid = int_at(row, "av_id", 0);
    if (aid == 0) aid = int_at(row, "aid", 0);
    _play_video_single(text_at(row, "bvid"), aid, text_at(shell_.mode_data, "title"),
                       int_at(row, "cid", 0));
  });
  shell_.modes.add_action(actions::kDynamicVideo, [this](int, const ResultItem& row) {
    const Json& info = member(row, "video_info");
    std::int64_t aid = int_at(info, "av_id", 0);
    if (aid == 0) aid = int_at(info, "aid", 0);
    std::string title = text_at(row, "title");
    _play_video_single(text_at(info, "bvid"), aid, title.empty() ? "动态中的视频" : title);
  });
  shell_.modes.add_action(actions::kPlayVideo, [this](int idx, const ResultItem&) { on_play(idx); });
  launchers.open_browser = [](const std::string& url) { wxLaunchDefaultBrowser(u8(url)); };
  launchers.start_process = [](const std::vector<std::string>& argv) {
    return platform::start_detached_process(argv);
  };
  launchers.temp_folder = [] { return platform::temp_dir(); };
}

// ---- activation ------------------------------------------------------------

void PlaybackFeature::on_play(int idx, const Json& known_info) {
  if (idx < 0 || idx >= static_cast<int>(shell_.results.size())) return;
  const ResultItem row = shell_.results[static_cast<size_t>(idx)];
  std::string title = text_at(row, "title");
  if (title.empty()) title = "正在播放";
  const std::string bvid = text_at(row, "bvid");
  // A season of the season index carries "ss" and its id where a video id
  // would be: nothing here can play it, and no request is built from it.
  if (kind_of(row) == "pgc" || bvid.rfind("ss", 0) == 0) {
    shell_.show_info(u8(kSeasonNotPlayable), u8("提示"));
    return;
  }
  std::int64_t aid = int_at(row, "av_id", 0);
  if (aid == 0) aid = int_at(row, "aid", 0);
  if (bvid.empty() && aid == 0) {
    shell_.show_info(u8(kNothingToPlay), u8("提示"));
    return;
  }
  auto decide = [this, bvid, aid, title](const Json& info) {
    if (service::BiliClient::is_interactive_video(info)) {
      _play_interactive_video(bvid, aid != 0 ? aid : int_at(info, "aid", 0), title);
      return;
    }
    _play_video(bvid, aid, title, info);
  };
  if (known_info.is_object()) {
    decide(known_info);
    return;
  }
  // The interactive check: the window goes on while the service answers.
  shell_.set_busy(true);
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, bvid, aid]() -> Json {
        if (!client) return Json::object();
        return client->get_video_info(given_bvid(bvid), given_id(aid));
      },
      [decide](Json info) { decide(info); },
      [decide](const ui::WorkError& e) {
        log_debug("interactive check failed: " + e.message);
        decide(Json::object());
      },
      shell_.gate);
}

void PlaybackFeature::_play_video(const std::string& bvid, std::int64_t aid, const std::string& title,
                                  const Json& info) {
  if (bvid.empty() && aid == 0) {
    shell_.show_info(u8(kNothingToPlay), u8("提示"));
    return;
  }
  auto client = shell_.client;
  Json known = info.is_object() && !info.empty() ? info : Json(nullptr);
  auto go_on = [this, bvid, aid, title, known](Json pages) {
    if (!pages.is_array()) pages = Json::array();
    if (pages.size() <= 1) {
      std::int64_t cid = pages.empty() ? 0 : int_at(pages[0], "cid", 0);
      play_single(bvid, aid, title, cid, false, known);
      return;
    }
    _show_multipart_selection_in_main_list(bvid, aid, title, pages);
  };
  ui::run_in_background(
      shell_.frame,
      [client, bvid, aid]() -> Json {
        if (!client) return Json::array();
        return client->get_video_pagelist(given_bvid(bvid), given_id(aid));
      },
      [go_on](Json pages) { go_on(std::move(pages)); },
      [go_on](const ui::WorkError& e) {
        log_debug("part list unavailable, playing the first part: " + e.message);
        go_on(Json::array());
      },
      shell_.gate);
}

void PlaybackFeature::_play_interactive_video(const std::string& bvid, std::int64_t aid,
                                              const std::string& title) {
  _play_interactive_video(bvid, aid, title, 0, std::nullopt, {});
}

// ---- the single-video worker -----------------------------------------------

void PlaybackFeature::_play_video_single(const std::string& bvid, std::int64_t aid,
                                         const std::string& title, std::int64_t cid,
                                         bool is_interactive) {
  play_single(bvid, aid, title, cid, is_interactive, nullptr);
}

void PlaybackFeature::play_single(const std::string& bvid, std::int64_t aid, const std::string& title,
                                  std::int64_t cid, bool is_interactive, Json known_info) {
  if (bvid.empty() && aid == 0) {
    shell_.show_info(u8(kNothingToPlay), u8("提示"));
    return;
  }
  if (!is_interactive) end_interactive_walk();
  _close_current_player();
  shell_.set_status(u8("正在获取播放地址..."));

  auto client = shell_.client;
  const std::string player_mode = shell_.player_mode;
  const std::filesystem::path folder =
      launchers.temp_folder ? launchers.temp_folder() : platform::temp_dir();
  PlaybackFeature* self = this;  // used only inside calls that run while the window lives
  const ui::WindowPost post = ui::window_post(shell_.frame, shell_.gate);

  ui::run_logged_in_background(shell_.frame, "playback", [=]() mutable {
    auto fallback = [&](std::int64_t known_aid) {
      post([self, bvid, known_aid, title] { self->_fallback_play(bvid, known_aid, title); });
    };
    std::int64_t report_aid = aid;
    try {
      if (!client) throw std::runtime_error("no client");
      // The video information once per play: its aid, cid and uploader.
      Json video_info = known_info.is_object() ? known_info : Json::object();
      auto need_info = [&] {
        if (!video_info.empty()) return;
        try {
          video_info = bvid.empty() ? client->get_video_info(std::nullopt, given_id(aid))
                                    : client->get_video_info(bvid);
        } catch (const std::exception& e) {
          log_debug(std::string("video information unavailable: ") + e.what());
        }
        if (!video_info.is_object()) video_info = Json::object();
      };
      if (report_aid == 0 && !bvid.empty()) {
        need_info();
        report_aid = int_at(video_info, "aid", 0);
      }

      if (player_mode == "audio") {
        auto choice = _get_audio_stream_url(*client, bvid, aid, cid);
        if (!choice) {
          post([self] { self->shell_.show_error(u8(kNoAudio), u8(kAudioErrorTitle)); });
          return;
        }
        std::int64_t saved = 0;
        if (report_aid != 0 && !bvid.empty())
          saved = client->get_video_progress_from_history(report_aid, bvid, given_id(cid));
        if (saved < 0) saved = 0;
        post([self, saved, bvid, report_aid, title, cid, choice, is_interactive] {
          self->decide_start_time(saved, [=](std::int64_t start) {
            self->handing_off_node_ = is_interactive;
            self->_play_with_audio_player_with_data(bvid, report_aid, title, cid, choice->url,
                                                    choice->headers, choice->quality, start);
          });
        });
        return;
      }

      std::optional<playback::VideoStream> stream;
      Json info;
      try {
        info = client->get_play_url(given_bvid(bvid), given_id(aid), given_id(cid), 80,
                                    is_interactive ? 4048 : 1);
        stream = playback::choose_video_stream(info, is_interactive);
        if (!stream) throw std::runtime_error("未找到可用的视频流");
      } catch (const std::exception& e) {
        log_warning(std::string("play URL unavailable, opening the page: ") + e.what());
        fallback(report_aid);
        return;
      }

      post([self] { self->shell_.set_status(u8("正在下载弹幕...")); });
      need_info();
      const std::int64_t report_cid = cid != 0 ? cid : int_at(video_info, "cid", 0);
      if (report_aid == 0) report_aid = int_at(video_info, "aid", 0);
      const std::int64_t up_mid = int_at(member(video_info, "owner"), "mid", 0);

      std::optional<std::string> danmaku_path;
      std::optional<std::string> danmaku_xml;
      if (report_cid != 0) {
        try {
          std::string xml = client->get_danmaku(report_cid);
          std::string ass = playback::convert_xml_to_ass_improved(xml);
          auto pending = std::make_shared<PendingDanmakuFile>();
          pending->path = playback::write_danmaku_temp_file(folder, report_cid, ass).string();
          danmaku_path = pending->path;
          danmaku_xml = std::move(xml);
          post([self, pending] {
            self->record_danmaku_file(pending->path);
            pending->taken = true;
            self->shell_.set_status(u8("弹幕下载成功!"));
          });
        } catch (const std::exception& e) {
          log_warning(std::string("danmaku unavailable: ") + e.what());
          post([self] { self->shell_.set_status(u8("弹幕下载失败，继续播放视频...")); });
        }
      }

      const std::string url = stream->url;
      if (!playback::is_http_url(url)) {
        log_warning("the stream is not an http(s) address, opening the page");
        fallback(report_aid);
        return;
      }
      const Headers headers = playback::headers_of(info);
      std::int64_t saved = 0;
      if (report_aid != 0 && !bvid.empty())
        saved = client->get_video_progress_from_history(report_aid, bvid, given_id(report_cid));
      if (saved < 0) saved = 0;
      const std::string audio_url = is_interactive ? stream->audio_url : std::string();
      post([=] {
        self->pending_danmaku_xml_ = danmaku_xml;
        self->decide_start_time(saved, [=](std::int64_t start) {
          self->handing_off_node_ = is_interactive;
          self->_play_with_player(url, title, headers, danmaku_path, bvid, report_aid, report_cid,
                                  start, audio_url, up_mid);
        });
      });
    } catch (const std::exception& e) {
      log_warning(std::string("playback failed, opening the page: ") + e.what());
      fallback(report_aid);
    }
  }, [] {}, shell_.gate);
}

void PlaybackFeature::record_danmaku_file(const std::string& path) {
  // GUI thread: the workers hand their files over through the gate.
  shell_.temp_danmaku_files.push_back(path);
}

void PlaybackFeature::decide_start_time(std::int64_t saved,
                                        const std::function<void(std::int64_t)>& start) {
  std::string memory_mode = "ask";
  try {
    if (shell_.player_config_manager)
      memory_mode = shell_.player_config_manager->get_playback_memory_mode();
  } catch (const std::exception& e) {
    log_warning(std::string("playback memory setting unreadable: ") + e.what());
  }
  switch (playback::decide_resume(memory_mode, saved)) {
    case playback::ResumeChoice::FromStart:
      start(0);
      return;
    case playback::ResumeChoice::Resume:
      start(saved);
      return;
    case playback::ResumeChoice::Ask: {
      bool yes = shell_.dialogs &&
                 shell_.dialogs->ask_question(shell_.frame, u8(playback::resume_prompt_text(saved)),
                                              u8(playback::kResumeTitle), u8(playback::kResumeYes),
                                              u8(playback::kResumeNo));
      start(yes ? saved : 0);
      return;
    }
  }
}

// ---- the part list -----------------------------------------------------------

void PlaybackFeature::_show_multipart_selection_in_main_list(const std::string& bvid,
                                                             std::int64_t aid,
                                                             const std::string& title,
                                                             const Json& pagelist) {
  shell_.ports.get<ListsPort>().show_multipart_selection(bvid, aid, title, pagelist);
}


// ---- hand-offs ---------------------------------------------------------------

void PlaybackFeature::send_change_video(const std::string& bvid, std::int64_t aid,
                                        const std::string& url, bool audio) {
  try {
    const std::string id = playback::sync_video_id(bvid, aid);
    if (id.empty() || _sync_change_video_in_progress) return;
    auto* sync = shell_.ports.find<SyncPort>();
    if (!sync || sync->sync_change_video_in_progress()) return;
    nlohmann::ordered_json fields = {{"videoUrl", url}, {"videoId", id}};
    if (audio) fields["playerType"] = "audio";
    sync->_send_sync_message("change_video", fields);
  } catch (...) {
  }
}

void PlaybackFeature::_play_with_player(const std::string& video_url, const std::string& title,
                                        const Headers& headers,
                                        const std::optional<std::string>& danmaku_path,
                                        const std::string& bvid, std::int64_t aid,
                                        std::int64_t cid, std::int64_t start_time,
                                        const std::string& audio_url, std::int64_t up_mid) {
  note_hand_off();
  send_change_video(bvid, aid, video_url, false);
  _close_current_player();
  const std::string& mode = shell_.player_mode;
  if (mode == "builtin") {
    playback::PlayerOpenArgs args;
    args.video_url = video_url;
    args.title = title;
    for (const auto& [k, v] : headers) args.headers[k] = v;
    args.danmaku_path = danmaku_path;
    args.bvid = bvid;
    args.aid = aid;
    args.cid = cid;
    args.client = shell_.client;
    args.start_time = static_cast<double>(start_time);
    args.tolk_available = shell_.tolk_available;
    // libvlc opens only http(s) addresses, whoever sent this one.
    if (!audio_url.empty() && !playback::is_http_url(audio_url))
      log_warning("the separate audio stream is not an http(s) address; playing without it");
    else
      args.audio_url = audio_url;
    args.up_mid = up_mid;
    args.danmaku_xml = std::move(pending_danmaku_xml_);
    pending_danmaku_xml_.reset();
    if (launchers.prepare_player) launchers.prepare_player(args);
    auto* window = open_player_window(std::move(args));
    if (!window) {
      _fallback_play(bvid, aid, title);
      return;
    }
    if (cid != 0 && aid != 0 && shell_.client) {
      auto client = shell_.client;
      // The chapters arrive after the window opened; a closed window drops them.
      ui::run_logged_in_background(
          window, "chapters", [client, aid, cid] { return client->get_player_info(aid, cid); },
          [window](Json info) {
            const Json& points = member(info, "view_points");
            if (points.is_array() && !points.empty()) window->set_view_points(points);
          },
          shell_.gate);
    }
  } else if (mode == "potplayer") {
    try_potplayer_with_headers(video_url, headers, danmaku_path);
  } else {
    _fallback_play(bvid, aid, title);
  }
}

void PlaybackFeature::_fallback_play(const std::string& bvid, std::int64_t aid, const std::string&) {
  auto url = playback::video_page_url(main_site(), bvid, aid);
  if (!url) {
    if (!bvid.empty()) log_warning("no well-formed video id for the page; nothing opened");
    return;
  }
  if (launchers.open_browser) launchers.open_browser(*url);
}

bool PlaybackFeature::try_potplayer_with_headers(const std::string& url, const Headers& headers,
                                                 const std::optional<std::string>& danmaku_path) {
  namespace fs = std::filesystem;
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
  };
  std::vector<fs::path> candidates;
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

std::optional<std::string> PlaybackFeature::_select_potplayer_exe() {
  if (!shell_.dialogs) return std::nullopt;
  for (;;) {
    auto picked = shell_.dialogs->pick_existing_file(
        shell_.frame, u8("请选择PotPlayer执行文件"),
        u8("可执行文件 (*.exe)|*.exe|所有文件 (*.*)|*.*"));
    if (!picked) return std::nullopt;
    std::string path = to_utf8(*picked);
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("potplayer") != std::string::npos) {
      if (shell_.player_config_manager) shell_.player_config_manager->set_potplayer_path(path);
      return path;
    }
    if (shell_.dialogs)
      shell_.dialogs->message(shell_.frame, u8("选择的文件似乎不是PotPlayer执行文件\n\n请重新选择"),
                              u8("警告"), BoxKind::Warning);
  }
}

// ---- the audio-only path -------------------------------------------------------

std::optional<playback::AudioStreamChoice> PlaybackFeature::_get_audio_stream_url(
    service::BiliClient& client, const std::string& bvid, std::int64_t aid, std::int64_t cid) {
  try {
    Json info = client.get_play_url(given_bvid(bvid), given_id(aid), given_id(cid), 80, 4048);
    return playback::choose_audio_stream(info);
  } catch (const std::exception& e) {
    log_warning(std::string("audio stream unavailable: ") + e.what());
    return std::nullopt;
  }
}

void PlaybackFeature::_play_video_single_audio_only(const std::string& bvid, std::int64_t aid,
                                                    const std::string& title, std::int64_t cid,
                                                    bool is_sync) {
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, bvid, aid, cid] {
        if (!client) throw std::runtime_error("no client");
        return _get_audio_stream_url(*client, bvid, aid, cid);
      },
      [this, bvid, aid, title, cid, is_sync](std::optional<playback::AudioStreamChoice> choice) {
        if (!choice) {
          shell_.show_error(u8(kNoAudio), u8(kAudioErrorTitle));
          return;
        }
        _play_with_audio_player_with_data(bvid, aid, title, cid, choice->url, choice->headers,
                                          choice->quality, 0, is_sync);
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("获取音频流失败: ") + u8(e.message), u8(kAudioErrorTitle));
      },
      shell_.gate);
}

void PlaybackFeature::_play_with_audio_player_with_data(
    const std::string& bvid, std::int64_t aid, const std::string& title, std::int64_t cid,
    const std::string& audio_url, const Headers& headers, const std::string& quality,
    std::int64_t start_time, bool is_sync) {
  note_hand_off();
  if (!is_sync) send_change_video(bvid, aid, audio_url, true);
  auto client = shell_.client;
  auto gate = shell_.gate;
  const std::string playback_mode = shell_.audio_playback_mode;
  PlaybackFeature* self = this;
  // The player's own callbacks come from its threads: they queue the step.
  const ui::LivenessToken alive(shell_.frame, gate);
  auto previous = [alive, self] { alive.post([self] { self->step_item(-1); }); };
  auto next = [alive, self] { alive.post([self] { self->step_item(+1); }); };
  const ui::WindowPost post = ui::window_post(shell_.frame, gate);
  ui::run_logged_in_background(shell_.frame, "audio playback", [=] {
    auto box = [&](const std::string& text) {
      post([self, text] { self->shell_.show_error(u8(text), u8(kAudioErrorTitle)); });
    };
    // libvlc gets only http(s) addresses.
    if (!playback::is_http_url(audio_url)) {
      log_warning("the audio stream is not an http(s) address");
      box("音频播放失败");
      return;
    }
    if (cid != 0 && aid != 0 && client) {
      try {
        client->report_play_history(cid, aid);
      } catch (const std::exception& e) {
        log_debug(std::string("history report failed: ") + e.what());
      }
    }
    try {
      bool ok = playback::play_audio_stream(audio_url, title + " (" + quality + ")", headers,
                                            static_cast<double>(start_time), given_id(aid),
                                            given_id(cid), client);
      if (!ok) {
        box("音频播放失败");
        return;
      }
      playback::set_audio_playback_mode(playback_mode);
      if (playback_mode == "sequential") playback::set_audio_next_track_callback(next);
      try {
        if (!playback::is_audio_global_hotkeys_enabled())
          playback::enable_audio_global_hotkeys(previous, next);
      } catch (const std::exception& e) {
        log_debug(std::string("audio hotkeys: ") + e.what());
      }
    } catch (const std::exception& e) {
      box(std::string("音频播放失败: ") + e.what());
    }
  }, [] {}, gate);
}

void PlaybackFeature::_play_live_with_player(const std::string& live_url, const std::string& title,
                                             const Headers& headers, std::int64_t room_id) {
  end_interactive_walk();
  _close_current_player();
  const std::string& mode = shell_.player_mode;
  auto open_room = [&] {
    if (room_id > 0 && launchers.open_browser)
      launchers.open_browser(service::host_url(service::Host::LiveSite) + "/" +
                             std::to_string(room_id));
  };
  if (mode == "builtin") {
    playback::PlayerOpenArgs args;
    args.video_url = live_url;
    args.title = "直播 - " + title;
    for (const auto& [k, v] : headers) args.headers[k] = v;
    args.client = shell_.client;
    args.is_live = true;
    args.room_id = room_id;
    args.tolk_available = shell_.tolk_available;
    if (launchers.prepare_player) launchers.prepare_player(args);
    if (open_player_window(std::move(args))) return;
    shell_.show_info(u8("内置播放器不支持FLV格式的直播流\n\n将使用浏览器打开直播间"), u8("提示"));
    open_room();
  } else if (mode == "audio") {
    try {
      if (!playback::is_http_url(live_url) ||
          !playback::play_audio_stream(live_url, "直播音频 - " + title, headers)) {
        shell_.show_error(u8("直播音频播放失败"), u8(kAudioErrorTitle));
      } else {
        playback::set_audio_playback_mode(shell_.audio_playback_mode);
        if (shell_.audio_playback_mode == "sequential") {
          const ui::LivenessToken alive(shell_.frame, shell_.gate);
          PlaybackFeature* self = this;
          playback::set_audio_next_track_callback(
              [alive, self] { alive.post([self] { self->step_item(+1); }); });
        }
      }
    } catch (const std::exception& e) {
      shell_.show_error(u8("直播音频播放失败: ") + u8(e.what()), u8(kAudioErrorTitle));
    }
  } else {
    open_room();
  }
}

// ---- previous and next ---------------------------------------------------------

void PlaybackFeature::play_previous_item() {
  if (!wxThread::IsMain()) {
    shell_.gate->post([this] { step_item(-1); });
    return;
  }
  step_item(-1);
}

void PlaybackFeature::play_next_item() {
  if (!wxThread::IsMain()) {
    shell_.gate->post([this] { step_item(+1); });
    return;
  }
  step_item(+1);
}

void PlaybackFeature::step_item(int delta) {
  try {
    if (shell_.player_mode != "audio" || !shell_.list) return;
    const int selected = shell_.list->selected_index();
    if (selected < 0) return;
    const int target = selected + delta;
    const int rows = std::min(shell_.list->row_count(), static_cast<int>(shell_.results.size()));
    if (target < 0 || target >= rows) return;
    shell_.list->unselect_all();
    shell_.list->select(target);
    shell_.list->focus_row(target);
    shell_.list->ensure_visible(target);
    shell_.list->set_focus();
    const ResultItem& row = shell_.results[static_cast<size_t>(target)];
    const std::string type = text_at(row, "type");
    const bool video = type.empty() || type == "video";
    if (video && (!text_at(row, "bvid").empty() || int_at(row, "av_id", 0) != 0))
      _play_item_by_index(target);
  } catch (const std::exception& e) {
    log_debug(std::string("previous/next: ") + e.what());
  }
}

void PlaybackFeature::_play_item_by_index(int index) {
  if (index < 0 || index >= static_cast<int>(shell_.results.size())) return;
  const ResultItem& row = shell_.results[static_cast<size_t>(index)];
  const std::string bvid = text_at(row, "bvid");
  const std::int64_t av_id = int_at(row, "av_id", 0);
  std::string title = text_at(row, "title");
  if (title.empty()) title = "未知标题";
  if (bvid.empty() && av_id == 0) return;
  _get_video_cid(index, [this, bvid, av_id, title](std::int64_t cid) {
    _play_video_single_audio_only(bvid, av_id, title, cid);
  });
}

void PlaybackFeature::_get_video_cid(int index, std::function<void(std::int64_t cid)> then) {
  if (index < 0 || index >= static_cast<int>(shell_.results.size())) return;
  const ResultItem& row = shell_.results[static_cast<size_t>(index)];
  std::int64_t cid = int_at(row, "cid", 0);
  if (cid != 0) {
    then(cid);
    return;
  }
  const std::string bvid = text_at(row, "bvid");
  const std::int64_t av_id = int_at(row, "av_id", 0);
  if ((bvid.empty() && av_id == 0) || !shell_.client) {
    then(0);
    return;
  }
  auto client = shell_.client;
  const std::uint64_t generation = shell_.list_generation;
  ui::run_in_background(
      shell_.frame,
      [client, bvid, av_id] {
        Json info = client->get_video_info(given_bvid(bvid), given_id(av_id));
        std::int64_t found = int_at(info, "cid", 0);
        const Json& pages = member(info, "pages");
        if (found == 0 && pages.is_array() && !pages.empty()) found = int_at(pages[0], "cid", 0);
        return found;
      },
      [this, index, generation, then](std::int64_t found) {
        // Kept on the row only while the same list is shown.
        if (found != 0 && generation == shell_.list_generation &&
            index < static_cast<int>(shell_.results.size()) && shell_.results[index].is_object())
          shell_.results[static_cast<size_t>(index)]["cid"] = found;
        then(found);
      },
      [then](const ui::WorkError& e) {
        log_debug("part id unavailable: " + e.message);
        then(0);
      },
      shell_.gate);
}

// ---- the built-in window and the audio keys --------------------------------------

bool PlaybackFeature::seek_audio_backward(int seconds) {
  if (shell_.player_mode != "audio") return false;
  auto player = playback::get_audio_player();
  if (!player->vlc_player()) return false;
  player->seek_backward(seconds);
  return true;
}

bool PlaybackFeature::seek_audio_forward(int seconds) {
  if (shell_.player_mode != "audio") return false;
  auto player = playback::get_audio_player();
  if (!player->vlc_player()) return false;
  player->seek_forward(seconds);
  return true;
}

bool PlaybackFeature::toggle_play_pause() {
  return on_audio_list_key(playback::AudioListKey::TogglePlayPause);
}

playback::MainPlayerWindow* PlaybackFeature::open_player_window(playback::PlayerOpenArgs args) {
  _close_current_player();
  if (!args.client) args.client = shell_.client;
  args.tolk_available = args.tolk_available || shell_.tolk_available;
  auto gate = shell_.gate;
  if (!args.pick_emote) {
    Shell* shell = &shell_;
    const ui::LivenessToken alive(shell_.frame, gate);
    args.pick_emote = [shell, alive](wxWindow* parent) -> std::optional<PickedEmote> {
      if (!alive.alive()) return std::nullopt;
      if (auto* port = shell->ports.find<EmotePort>()) return port->pick_emote(parent);
      log_info("no emote picker in this build; nothing inserted");
      return std::nullopt;
    };
  }
  // The window's close notice arrives as it is destroyed, after the next
  // window may have opened: only the window it names is forgotten. Like
  // every hook below, the window drops it once this window is closing.
  args.parent_hooks.owner_gate = gate;
  auto opened = std::make_shared<playback::MainPlayerWindow*>(nullptr);
  if (auto* sync = shell_.ports.find<SyncPort>()) {
    auto& h = args.parent_hooks;
    if (!h.send_sync_play) h.send_sync_play = [sync] { sync->send_sync_play(); };
    if (!h.send_sync_pause) h.send_sync_pause = [sync] { sync->send_sync_pause(); };
    if (!h.send_sync_seek) h.send_sync_seek = [sync] { sync->send_sync_seek(); };
    if (!h.send_sync_rate) h.send_sync_rate = [sync](double rate) { sync->send_sync_rate(rate); };
    if (!h.send_sync_close)
      h.send_sync_close = [this, sync] {
        if (!replacing_player_) sync->send_sync_close();
      };
  }
  auto user_closed = std::move(args.parent_hooks.on_player_closed);
  // A later window may sit at the freed address of this one: the notice of
  // an older window never forgets the current one.
  const std::uint64_t serial = ++window_serial_;
  args.parent_hooks.on_player_closed = [this, opened, user_closed, serial] {
    if (serial == window_serial_) on_player_closed(*opened);
    if (user_closed) user_closed();
  };
  *opened = playback::play_video_main(shell_.frame, std::move(args));
  if (*opened)
    if (TrayPort* tray = shell_.ports.find<TrayPort>()) (*opened)->set_tray_manager(tray->make_tray(**opened));
  current_player_window = *opened;
  return current_player_window;
}

void PlaybackFeature::_close_current_player() {
  auto* window = current_player_window;
  current_player_window = nullptr;
  try {
    // A window that is no longer shown is already on its way out.
    if (window && window->IsShown()) {
      replacing_player_ = true;
      window->Close(true);
      replacing_player_ = false;
    }
  } catch (const std::exception& e) {
    replacing_player_ = false;
    log_debug(std::string("closing the player: ") + e.what());
  }
}

void PlaybackFeature::on_player_closed(playback::MainPlayerWindow* window) {
  if (window && current_player_window == window) current_player_window = nullptr;
}

void PlaybackFeature::set_audio_player_parent(wxWindow* parent) {
  (void)parent;
  try {
    if (!audio_parent_)
      audio_parent_ = std::make_shared<MainWindowAudioParent>(&shell_.ports, ui::LivenessToken(shell_.frame, shell_.gate));
    playback::set_audio_player_parent(audio_parent_);
  } catch (const std::exception& e) {
    log_warning(std::string("audio player parent: ") + e.what());
  }
}

void PlaybackFeature::cleanup_audio_player() {
  try {
    playback::cleanup_audio_player();
  } catch (const std::exception& e) {
    log_warning(std::string("audio player cleanup: ") + e.what());
  }
}

bool PlaybackFeature::on_audio_list_key(playback::AudioListKey key) {
  if (shell_.player_mode != "audio") return false;
  return playback::handle_audio_list_key(key);
}

// ---- the watch-together room's hold on the built-in window -----------------------

bool PlaybackFeature::sync_window_open() {
  return current_player_window && current_player_window->vlc_player();
}

std::optional<std::int64_t> PlaybackFeature::sync_window_time_ms() {
  if (!sync_window_open()) return std::nullopt;
  return current_player_window->vlc_player()->get_time();
}

void PlaybackFeature::sync_window_set_time(std::int64_t ms) {
  if (!sync_window_open() || !current_player_window->core()) return;
  current_player_window->core()->apply_remote_position(ms);
}

void PlaybackFeature::sync_window_play() {
  if (sync_window_open()) current_player_window->play_video();
}

void PlaybackFeature::sync_window_pause() {
  if (sync_window_open()) current_player_window->pause_video();
}

void PlaybackFeature::sync_window_set_rate(double rate) {
  if (sync_window_open()) current_player_window->set_playback_speed(rate);
}

void PlaybackFeature::sync_window_close() { _close_current_player(); }

void PlaybackFeature::sync_play_audio_only(const std::string& bvid, std::int64_t aid,
                                           const std::string& title, std::int64_t cid) {
  _play_video_single_audio_only(bvid, aid, title, cid, true);
}

}  // namespace vorlent::app
