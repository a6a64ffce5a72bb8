// Activation, the single-video worker, the part list and the hand-off to
// the chosen player. The other ways to play are in external_players.cpp,
// audio_only_playback.cpp, live_playback.cpp, previous_next.cpp and
// player_window_hold.cpp.
#include "playback/ui/playback_feature.h"

#include <wx/utils.h>

#include <filesystem>
#include <memory>

#include "ui/text.h"
#include "common/log.h"
#include "app/shell/ports/lists_port.h"
#include "app/shell/ports/sync_port.h"
#include "service/bili_api.h"
#include "ui/background.h"
#include "playback/danmaku_converter.h"
#include "playback/ui/playback_texts.h"
#include "platform/app_paths.h"
#include "platform/process.h"

namespace vorlent::app {

using playback_texts::kAudioErrorTitle;
using playback_texts::kNoAudio;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {
using service::given_bvid;
using service::given_id;

// A danmaku file whose path has not reached the main window's list yet. If
// the queued hand-over is dropped (the window is closing), nobody would
// delete the file at exit: it goes at once.
struct PendingDanmakuFile {
  // The worker writes this right after write_danmaku_temp_file returns. If that call throws, the
  // path is still empty when the destructor runs.
  std::string path;
  // Turns true only in the queued call, after record_danmaku_file has stored the path. If storing
  // throws, the flag stays false and the file is still removed.
  bool taken = false;
  ~PendingDanmakuFile() {
    if (taken) return;
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor would end the program. The result is ignored because a file that is
    // already gone needs no action.
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const char* kNothingToPlay = "该条目没有可播放的链接。";
const char* kSeasonNotPlayable = "该条目是番剧或影视的整季条目，无法在这里直接播放。";
}  // namespace

// Registers the row actions and fills three of the launchers. prepare_player and start_timer stay
// empty here, so code using them must test them first, as _play_with_player does. The registered
// lambdas capture `this`, so the feature has to live as long as the actions can be called.
PlaybackFeature::PlaybackFeature(Shell& shell) : shell_(shell) {
  shell_.modes.add_action(actions::kPlayPart, [this](int, const ResultItem& row) {
    // Rows may carry the number under either key; av_id wins and aid is read only when av_id gives
    // 0. The title comes from the mode's data, not from the row, so it is the same for every part.
    std::int64_t aid = int_at(row, "av_id", 0);
    if (aid == 0) aid = int_at(row, "aid", 0);
    _play_video_single(text_at(row, "bvid"), aid, text_at(shell_.mode_data, "title"),
                       int_at(row, "cid", 0));
  });
  shell_.modes.add_action(actions::kDynamicVideo, [this](int, const ResultItem& row) {
    // The ids sit in the nested video_info object while the title is on the row itself. No cid is
    // passed, so the worker starts with 0 and looks it up in the video information.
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
  // An index outside the current results is dropped without a message. The size is cast to int so
  // that a negative index is not turned into a huge unsigned number by the comparison.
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
  // The one way on for all three routes: information passed in, information fetched, and a failed
  // fetch, which hands over an empty object. The interactive branch fills a missing aid from the
  // information at once; the ordinary branch passes it on as it is, and play_single's worker fills
  // it later.
  auto decide = [this, bvid, aid, title](const Json& info) {
    if (service::BiliClient::is_interactive_video(info)) {
      _play_interactive_video(bvid, aid != 0 ? aid : int_at(info, "aid", 0), title);
      return;
    }
    _play_video(bvid, aid, title, info);
  };
  // The default argument is a JSON null, which is not an object, so an ordinary activation goes on
  // to the request below. An empty object counts as known and skips it.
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
        // Without a client the check ends as an empty object instead of an error, so it takes the
        // same path as a real answer.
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
  // An empty object, as on_play passes after a failed check, becomes null here, meaning that
  // nothing is known yet. The worker in play_single then asks for the information itself when it
  // needs it.
  Json known = info.is_object() && !info.empty() ? info : Json(nullptr);
  // Shared by the answer and the failure. No pages gives cid 0 and plays directly, one page plays
  // with that page's cid, and three pages show the part list and play nothing until a row is
  // chosen.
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
  // Checked again because the row actions come here through _play_video_single without the check
  // in on_play. Past this point at least one of the two ids is set, which the worker relies on
  // when it picks one for its requests.
  if (bvid.empty() && aid == 0) {
    shell_.show_info(u8(kNothingToPlay), u8("提示"));
    return;
  }
  // A node of an interactive video comes through here too, and ending the walk would lose the
  // state its choices depend on. Any other play ends it.
  if (!is_interactive) end_interactive_walk();
  _close_current_player();
  shell_.set_status(u8("正在获取播放地址..."));

  auto client = shell_.client;
  // Mode and folder are read here, on the GUI thread, and the worker uses the copies. The copy
  // only decides between audio and video; _play_with_player reads the shell's mode again at the
  // hand-off.
  const std::string player_mode = shell_.player_mode;
  const std::filesystem::path folder =
      launchers.temp_folder ? launchers.temp_folder() : platform::temp_dir();
  PlaybackFeature* self = this;  // used only inside calls that run while the window lives
  const ui::WindowPost post = ui::window_post(shell_.frame, shell_.gate);

  ui::run_logged_in_background(shell_.frame, "playback", [=]() mutable {
    // Captures by reference, which holds because it is called only within the worker's body. The
    // inner lambda runs later on the GUI thread, so it copies its values.
    auto fallback = [&](std::int64_t known_aid) {
      post([self, bvid, known_aid, title] { self->_fallback_play(bvid, known_aid, title); });
    };
    // Starts as the caller's aid and may be filled in from the video information, while the stream
    // requests keep using the caller's own value. It stands outside the try so that the last catch
    // can pass on whatever was found by then.
    std::int64_t report_aid = aid;
    try {
      if (!client) throw std::runtime_error("no client");
      // The video information once per play: its aid, cid and uploader.
      Json video_info = known_info.is_object() ? known_info : Json::object();
      // Fetches only while video_info is empty, so a second call after a success costs nothing and
      // one after a failure tries again. Errors are logged and leave an empty object, from which
      // the lookups below yield 0.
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
      // Done before the branches because the history lookup in both of them needs an aid, and so
      // does the hand-off. With a bvid and aid 0, this is where the number is first asked for.
      if (report_aid == 0 && !bvid.empty()) {
        need_info();
        report_aid = int_at(video_info, "aid", 0);
      }

      if (player_mode == "audio") {
        auto choice = _get_audio_stream_url(*client, bvid, aid, cid);
        if (!choice) {
          // No audio stream ends in an error box, not in the browser page. An exception in this
          // branch still reaches the outer catch and opens the page.
          post([self] { self->shell_.show_error(u8(kNoAudio), u8(kAudioErrorTitle)); });
          return;
        }
        std::int64_t saved = 0;
        if (report_aid != 0 && !bvid.empty())
          saved = client->get_video_progress_from_history(report_aid, bvid, given_id(cid));
        if (saved < 0) saved = 0;
        post([self, saved, bvid, report_aid, title, cid, choice, is_interactive] {
          self->decide_start_time(saved, [=](std::int64_t start) {
            // Set inside the start callback, after any resume question has been answered and
            // directly before the hand-off, so that no other hand-off in between is taken for the
            // walk's own node.
            self->handing_off_node_ = is_interactive;
            self->_play_with_audio_player_with_data(bvid, report_aid, title, cid, choice->url,
                                                    choice->headers, choice->quality, start);
          });
        });
        return;
      }

      // Both are declared outside the inner try because the stream's address and the headers taken
      // from info are needed long after it.
      std::optional<playback::VideoStream> stream;
      Json info;
      try {
        info = client->get_play_url(given_bvid(bvid), given_id(aid), given_id(cid), 80,
                                    is_interactive ? 4048 : 1);
        stream = playback::choose_video_stream(info, is_interactive);
        // Thrown so that an answer without a usable stream takes the same path as a failed
        // request: log, open the page, stop.
        if (!stream) throw std::runtime_error("未找到可用的视频流");
      } catch (const std::exception& e) {
        log_warning(std::string("play URL unavailable, opening the page: ") + e.what());
        fallback(report_aid);
        return;
      }

      post([self] { self->shell_.set_status(u8("正在下载弹幕...")); });
      need_info();
      // The caller's cid wins; with cid 0 and 123 in the information, 123 is used. Danmaku,
      // history and chapters all go by this value, while the stream was requested with the
      // caller's cid.
      const std::int64_t report_cid = cid != 0 ? cid : int_at(video_info, "cid", 0);
      // Still 0 only if the earlier fetch brought no aid; the need_info call just above may have
      // succeeded on a second try.
      if (report_aid == 0) report_aid = int_at(video_info, "aid", 0);
      const std::int64_t up_mid = int_at(member(video_info, "owner"), "mid", 0);

      std::optional<std::string> danmaku_path;
      std::optional<std::string> danmaku_xml;
      if (report_cid != 0) {
        try {
          std::string xml = client->get_danmaku(report_cid);
          std::string ass = playback::convert_xml_to_ass_improved(xml);
          // Both the worker and the queued call hold this pointer. If the call is destroyed
          // without running, the last holder to go deletes the file.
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
          // Danmaku are optional: a failed download, conversion or write changes only the status
          // text, and the video goes on with whatever was set before the failure.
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
      // The history is asked only when both ids are known; otherwise the start stays 0. Negative
      // answers are also raised to 0 before the resume decision.
      if (report_aid != 0 && !bvid.empty())
        saved = client->get_video_progress_from_history(report_aid, bvid, given_id(report_cid));
      if (saved < 0) saved = 0;
      const std::string audio_url = is_interactive ? stream->audio_url : std::string();
      post([=] {
        // Left in a member because _play_with_player has no parameter for it. It is set on the GUI
        // thread just before the decision whose callback opens the window.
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
  // Stays in force when there is no settings manager or reading the setting throws, so a broken
  // setting leads to the rule for "ask" and does not stop playback.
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
      // With a saved time of 95, yes starts at 95 and no starts at 0. Without a dialogs object no
      // question is shown and the video starts at 0.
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
    // Nothing is sent while a change received from the room is being applied, or it would go back
    // to the room as a new one. The flag here and the one on the sync port are both checked.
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
    // libvlc opens only http(s) addresses, whoever sent this one.
    if (!audio_url.empty() && !playback::is_http_url(audio_url))
      log_warning("the separate audio stream is not an http(s) address; playing without it");
    else
      args.audio_url = audio_url;
    args.up_mid = up_mid;
    // A moved-from optional still holds a value, an emptied string, so the reset is needed to keep
    // the next window from receiving a leftover document.
    args.danmaku_xml = std::move(pending_danmaku_xml_);
    pending_danmaku_xml_.reset();
    // Runs after every field is filled, so the hook sees the final arguments and can still change
    // them before the window takes them.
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
    // Reached for every mode other than the two above. That includes "audio" if the mode was
    // switched after the worker had taken its copy.
    _fallback_play(bvid, aid, title);
  }
}

}  // namespace vorlent::app
