/*
 * Lists followed seasons, asks which episode of one to play and hands its stream to the player.
 * Opening a row runs three steps in turn: get_bangumi_info fetches the season, choose_episode
 * picks an entry from it, and _play_bangumi fetches the play address with that entry's ids. Each
 * step starts from the result callback of the one before, so a failure or a cancelled choice ends
 * the chain. The shell carries the list state, and its ports supply the dialog and the player.
 */
#include "lists/ui/bangumi.h"

#include "app/shell/ports/detail_dialogs_port.h"
#include "app/shell/ports/playback_port.h"
#include "lists/ui/library_common.h"
#include "playback/playback_rules.h"
#include "service/network_config.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;
using service::text_at;

namespace {
// "我的番剧", "我的电影", ...: the list of the type shown.
std::string own_list_title(int bangumi_type) { return "我的" + bangumi_type_name(bangumi_type); }
}  // namespace

Bangumi::Bangumi(Shell& shell) : shell_(shell) {
  // Mode data without a bangumi_type takes the title of type 1, the type on_view_bangumi starts
  // with.
  shell_.modes.add(app::modes::kBangumi, {.title_of = [](const Json& md) {
                                            return own_list_title(static_cast<int>(int_at(md, "bangumi_type", 1)));
                                          }});
  // This default can be replaced, as the member is public. It reports a missing dialog port as not
  // implemented and turns a null choice into nullopt, so callers have a single "nothing chosen"
  // case to test.
  choose_episode = [this](const std::string& title, const Json& episodes, const Json& season) -> std::optional<Json> {
    auto* chooser = shell_.ports.find<app::DetailDialogsPort>();
    if (!chooser) {
      app::not_implemented("BangumiEpisodeDialog");
      return std::nullopt;
    }
    std::optional<Json> chosen = chooser->choose_bangumi_episode(shell_.frame, title, episodes, season);
    // OK without a chosen row plays nothing.
    if (!chosen || chosen->is_null()) return std::nullopt;
    return chosen;
  };
}

void Bangumi::on_view_bangumi() {
  ListSource src;
  src.mode = app::modes::kBangumi;
  src.needs_login = true;
  src.busy_text = u8("正在加载" + bangumi_type_name(1) + "列表...");
  src.columns = {{u8("观看进度"), 150}, {u8("最新话"), 150}, {u8("评分"), 80}};
  src.login_failure_prefix = "获取追番列表失败: ";
  begin_own_list(shell_, src, {{"bangumi_type", 1}, {"page", 1}}, [this](const Json&) {
    _show_bangumi_list(1, 1);
  });
}

void Bangumi::_show_bangumi_list(int bangumi_type, int page) {
  const std::string type_name = bangumi_type_name(bangumi_type);
  if (shell_.mode != app::modes::kBangumi || shell_.loading || !shell_.results.empty()) {
    ListSource src;
    src.mode = app::modes::kBangumi;
    src.push = PushRule::Never;
    src.columns = {{u8("观看进度"), 150}, {u8("最新话"), 150}, {u8("评分"), 80}};
    begin_list(shell_, src, {{"bangumi_type", bangumi_type}, {"page", page}});
  }
  shell_.set_busy(true, u8("正在加载" + type_name + "列表..."));
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [bangumi_type, page](service::BiliClient& c) {
    return to_page(bangumi_rows(c.get_user_bangumi_follow(bangumi_type, page, 20)));
  };
  load.on_page = [&s, bangumi_type, page](ListPage& p) {
    // Replaces the whole object, so type and page are written again beside the total that came
    // with the reply.
    s.mode_data = {{"bangumi_type", bangumi_type}, {"page", page}, {"total", p.info["total"]}};
  };
  load.on_done = [&s, bangumi_type](const ListPage& p) {
    s.set_busy(false, u8(own_list_title(bangumi_type) + " " + std::to_string(int_at(p.info, "total", 0)) + " 部"));
  };
  load.on_error = [&s](const LoadError& e) { show_list_failure(s, "加载追番列表失败: ", e.message, false); };
  load_page(shell_, std::move(load));
}

void Bangumi::_open_bangumi_detail(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  // A missing season_id reads as 0 and stops here, before any request is sent.
  const std::int64_t season_id = int_at(*row, "season_id", 0);
  if (season_id == 0) {
    shell_.show_error(u8("无法获取番剧ID"), u8("错误"));
    return;
  }
  std::string title = text_at(*row, "title");
  if (title.empty()) title = "番剧";
  shell_.set_busy(true, u8("加载" + title + "详情..."));
  Shell* s = &shell_;
  run_action(
      shell_, [season_id](service::BiliClient& c) { return c.get_bangumi_info(season_id); },
      [this, s, season_id, title](Json season) {
        // This refers into season, which the callback owns by value, so it stays valid through the
        // choice below.
        const Json& episodes = service::member(season, "episodes");
        // Busy ends before the chooser opens, so neither the empty-list message nor the dialog
        // appears under a loading status.
        s->set_busy(false);
        if (!episodes.is_array() || episodes.empty()) {
          s->show_info(u8("没有找到番剧集数"), u8("提示"));
          return;
        }
        std::optional<Json> chosen = choose_episode ? choose_episode(title, episodes, season) : std::nullopt;
        if (!chosen) return;
        EpisodeChoice ep = episode_choice(*chosen, title);
        _play_bangumi(season_id, ep.ep_id, ep.cid, ep.title, ep.bvid, ep.aid);
      },
      "获取番剧详情失败: ");
}

void Bangumi::_play_bangumi(std::int64_t, std::int64_t ep_id, std::int64_t cid, const std::string& title,
                            const std::string& bvid, std::int64_t aid) {
  // Read once when playback is asked for; a mode change while the address loads does not affect
  // this episode.
  const bool audio = shell_.player_mode == "audio";
  Shell* s = &shell_;
  run_action(
      shell_,
      [cid, ep_id](service::BiliClient& c) {
        Json info = c.get_bangumi_play_url(cid, ep_id, 80, 16);
        // A reply of another kind becomes an empty object, so that the headers can be stored under
        // a key.
        if (!info.is_object()) info = Json::object();
        // The episode's streams want the headers of every video stream; the
        // reply names none.
        const service::Headers defaults = c.default_headers();
        // Stands in unless the client's default headers hold an entry named exactly "User-Agent".
        std::string ua = service::kDefaultUserAgent;
        for (const auto& [name, value] : defaults)
          if (name == "User-Agent") ua = value;
        info["_headers"] = {{"Referer", service::host_url(service::Host::MainSite) + "/"}, {"User-Agent", ua}};
        return info;
      },
      [s, audio, title, cid, bvid, aid](Json info) {
        auto* player = s->ports.find<app::PlaybackPort>();
        if (!player) return;
        // Audio mode needs only a sound stream and returns from here; the video choice below is
        // not tried as a substitute when none is found.
        if (audio) {
          auto choice = playback::choose_audio_stream(info);
          if (!choice) {
            s->show_error(u8("获取播放地址失败: 未找到可用的音频流"), u8("错误"));
            return;
          }
          player->_play_with_audio_player_with_data(bvid, aid, title, cid, choice->url, choice->headers,
                                                    choice->quality, 0, false);
          return;
        }
        // A DASH video stream carries no sound: its audio stream goes along.
        auto stream = playback::choose_video_stream(info, true);
        if (!stream || !playback::is_http_url(stream->url)) {
          s->show_error(u8("获取播放地址失败: 未找到可用的视频流"), u8("错误"));
          return;
        }
        player->_play_with_player(stream->url, title, playback::headers_of(info), std::nullopt, bvid, aid, cid,
                                  0, stream->audio_url, 0);
      },
      "获取播放地址失败: ");
}

}  // namespace vorlent::lists
