// The interactive-video walk of PlaybackFeature: each node is asked for on a
// worker, started through the single-video path, and its end is watched on
// the GUI thread (polls and the window's end hook), never from libvlc's own
// thread. The walk state lives on the GUI thread only.
#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>

#include "common/log.h"
#include "playback/ui/interactive_choice_dialog.h"
#include "playback/ui/playback_feature.h"
#include "service/bili_api.h"
#include "ui/background.h"

namespace vorlent::app {

using playback::InteractiveChoice;
using playback::InteractiveChoices;
using playback::InteractiveWalkPosition;
using service::int_at;
using service::Json;

namespace {

// What the worker brings back to the GUI thread. With empty choices the other two fields keep
// their zeros, as the second request is not made.
struct NodeReply {
  InteractiveChoices choices;
  std::int64_t edge_id = 0;
  std::int64_t part = 0;
};

}  // namespace

// Calls `fire` once after the given number of seconds, through the injected timer if there is one,
// else through a wxTimer that deletes itself.
void PlaybackFeature::one_shot(double seconds, std::function<void()> fire) {
  if (launchers.start_timer) {
    launchers.start_timer(seconds, std::move(fire));
    return;
  }
  // `fire` reaches into this feature, which goes with the main window.
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [timer, fire, alive = ui::LivenessToken(shell_.frame, shell_.gate)](wxTimerEvent&) {
    if (alive.alive()) fire();
    // The delete waits for the event loop because the timer is still running its own handler at
    // this point.
    wxTheApp->CallAfter([timer] { delete timer; });
  });
  // The cast drops fractions of a millisecond, so 0.0004 s would become 0; the floor of 1 keeps
  // the interval valid.
  timer->StartOnce(std::max(1, static_cast<int>(seconds * 1000)));
}

// Raising the generation is what cancels the armed timers and hooks: they carry the old number,
// find it unequal when they run, and return.
void PlaybackFeature::end_interactive_walk() {
  ++walk_generation_;
  _current_node_key.reset();
  _pending_interactive_choices.reset();
}

// The flag excuses a single call: it is cleared and the walk goes on. A call without it ends the
// walk.
void PlaybackFeature::note_hand_off() {
  if (handing_off_node_) {
    handing_off_node_ = false;
    return;
  }
  end_interactive_walk();
}

// Moves the walk to one node: the worker asks for its choices and its part, then the GUI thread
// starts that part and decides when to offer the choices. An aid of 0 is refused before the worker
// starts.
void PlaybackFeature::_play_interactive_video(const std::string& bvid, std::int64_t aid,
                                              const std::string& title, std::int64_t edge_id,
                                              std::optional<std::int64_t> current_cid,
                                              std::vector<std::int64_t> choices_history) {
  if (aid == 0) {
    shell_.show_error(u8("无法获取互动视频信息"), u8("错误"));
    return;
  }
  // Copied so that the worker does not reach through `this`.
  auto client = shell_.client;
  ui::run_in_background(
      shell_.frame,
      [client, aid, edge_id, current_cid, choices_history]() -> NodeReply {
        // Thrown on the worker; it arrives in the error callback below as a message box.
        if (!client) throw std::runtime_error("no client");
        NodeReply out;
        out.choices = playback::read_interactive_choices(
            client->get_interactive_choices(aid, current_cid, edge_id, choices_history, 0));
        if (out.choices.choices.empty()) return out;
        Json node = client->get_interactive_current_node(aid, current_cid, edge_id, choices_history);
        out.edge_id = int_at(node, "edge_id", 0);
        out.part = int_at(node, "cid", 0);
        // A node reply without a cid falls back to the part the caller came with, or 0 if there
        // was none.
        if (out.part == 0) out.part = current_cid.value_or(0);
        return out;
      },
      [=, this](NodeReply reply) {
        if (reply.choices.choices.empty()) {
          // An ending: its part plays and the walk is over.
          end_interactive_walk();
          _play_video_single(bvid, aid, title, current_cid.value_or(0), true);
          return;
        }
        InteractiveWalkPosition node;
        node.bvid = bvid;
        node.aid = aid;
        node.title = title;
        node.edge_id = edge_id;
        node.current_cid = current_cid;
        node.choices_history = choices_history;
        node.choices = std::move(reply.choices);
        // The key comes from the reply, while node.edge_id keeps the edge that was asked for.
        // on_node_end compares the key to tell whether this node is still current.
        node.key = {reply.edge_id, reply.part};
        // A new node: whatever an older one still waits for is void.
        ++walk_generation_;
        // Read after the increment: if the walk was at 4, this node's timers carry 5 and those
        // still holding 4 do nothing.
        const std::uint64_t generation = walk_generation_;
        _current_node_key = node.key;
        _pending_interactive_choices.reset();
        _play_video_single(bvid, aid, title, reply.part, true);
        // Such choices are shown while the part plays, so no end of the node is watched for.
        if (node.choices.offered_at_once()) {
          _show_interactive_choices_safe(node);
          return;
        }
        _pending_interactive_choices = node;
        // Cleared before the end is armed; a flag left over from the previous node would make the
        // fallback return without offering anything.
        _choice_displayed = false;
        arm_node_end(std::move(node), 1, generation);
      },
      [this](const ui::WorkError& e) {
        shell_.show_error(u8("播放互动视频失败: ") + u8(e.message), u8("错误"));
      },
      shell_.gate);
}

// Waits for the player of this node to come up. Each poll arms the next one, up to kArmPolls;
// after that a last wait of kArmFallback offers the choices anyway. The lambda is mutable so that
// the node can be moved into the next poll.
void PlaybackFeature::arm_node_end(InteractiveWalkPosition node, int poll, std::uint64_t generation) {
  one_shot(playback::kArmPollInterval, [this, node = std::move(node), poll, generation]() mutable {
    if (generation != walk_generation_ || shell_.closing()) return;
    // Looked up afresh at each poll, as the window may appear or be replaced between two of them.
    playback::MainPlayerWindow* window = current_player_window;
    playback::MediaPlayer* player = window ? window->vlc_player() : nullptr;
    auto outcome = playback::decide_arm_poll(
        player != nullptr, player ? player->get_state() : playback::MediaState::NothingSpecial,
        window && window->media_failed(), poll);
    switch (outcome) {
      case playback::ArmPoll::OfferNow:
        on_node_end(node, generation);
        return;
      case playback::ArmPoll::Attach:
        // Replaces the window's own end handling for this node; the hook
        // arrives on the GUI thread.
        window->set_end_of_media_hook([this, node, generation] { on_node_end(node, generation); });
        // The start from which on_node_end and the single-choice delay measure the elapsed time.
        _video_start_time = shell_.clock.now_seconds();
        return;
      case playback::ArmPoll::KeepPolling:
        break;
    }
    if (poll < playback::kArmPolls) {
      arm_node_end(std::move(node), poll + 1, generation);
      return;
    }
    // No built-in window came up (another player, or a slow stream).
    one_shot(playback::kArmFallback, [this, node, generation] {
      if (generation != walk_generation_ || shell_.closing() || _choice_displayed) return;
      on_node_end(node, generation);
    });
  });
}

// Reached from the poll, the window's end hook and the fallback, possibly more than once for a
// node. It gathers the playback state and leaves the verdict to decide_node_end: ignore, wait a
// little, or offer now.
void PlaybackFeature::on_node_end(const InteractiveWalkPosition& node, std::uint64_t generation) {
  if (generation != walk_generation_ || shell_.closing()) return;
  playback::NodeEndInput in;
  in.choice_displayed = _choice_displayed;
  in.key_matches = _current_node_key && *_current_node_key == node.key;
  if (playback::MainPlayerWindow* window = current_player_window) {
    playback::MediaPlayer* video = window->vlc_player();
    playback::MediaPlayer* audio = window->audio_vlc_player();
    if (video) {
      // The separate audio player's clock wins while it is above 0: audio at 42000 and video at
      // 41800 gives 42000. Without audio the -1 selects the video time.
      const std::int64_t audio_time = audio ? audio->get_time() : -1;
      in.position_ms = audio_time > 0 ? audio_time : video->get_time();
      in.length_ms = video->get_length();
    }
  }
  if (_video_start_time) in.elapsed_s = shell_.clock.now_seconds() - *_video_start_time;
  auto decision = playback::decide_node_end(in);
  using K = playback::NodeEndDecision::Kind;
  if (decision.kind == K::Nothing) return;
  if (decision.kind == K::Wait) {
    // The walk may have moved on, or the choices may have been shown, during the wait, so all of
    // it is checked again.
    one_shot(decision.wait_s, [this, node, generation] {
      if (generation != walk_generation_ || shell_.closing() || _choice_displayed) return;
      if (!_current_node_key || *_current_node_key != node.key) return;
      offer_node_choices(node);
    });
    return;
  }
  offer_node_choices(node);
}

// The flag is set before the dialog opens, because its modal loop still delivers timers and hooks
// that could report the same end again. The pending position is copied out before the reset that
// destroys it.
void PlaybackFeature::offer_node_choices(const InteractiveWalkPosition& node) {
  _choice_displayed = true;
  InteractiveWalkPosition use = _pending_interactive_choices ? *_pending_interactive_choices : node;
  _pending_interactive_choices.reset();
  _show_interactive_choices_safe(use);
}

// Runs from timers and hooks, so a failure becomes a message box instead of leaving the event
// handler.
void PlaybackFeature::_show_interactive_choices_safe(const InteractiveWalkPosition& node) {
  try {
    _show_interactive_choices(node);
  } catch (const std::exception& e) {
    shell_.show_error(u8("显示选择对话框失败: ") + u8(e.what()), u8("错误"));
  }
}

void PlaybackFeature::_show_interactive_choices(const InteractiveWalkPosition& node) {
  const auto& choices = node.choices.choices;
  if (choices.empty()) return;
  // A single choice needs no dialog: it is taken by itself, either at once or after the delay
  // worked out from the elapsed time.
  if (choices.size() == 1) {
    std::optional<double> elapsed;
    if (_video_start_time) elapsed = shell_.clock.now_seconds() - *_video_start_time;
    const std::int64_t delay = playback::single_choice_delay_ms(elapsed);
    const std::uint64_t generation = walk_generation_;
    auto go = [this, node, generation] {
      if (generation != walk_generation_ || shell_.closing()) return;
      take_choice(node, node.choices.choices.front());
    };
    // Milliseconds become seconds for one_shot: a delay of 1500 waits 1.5 s.
    if (delay > 0) one_shot(static_cast<double>(delay) / 1000.0, go);
    else go();
    return;
  }
  // Over the main window, which outlives the player window the next node
  // closes; the dialog is raised above both.
  playback::InteractiveVideoChoiceDialog dialog(shell_.frame, node.title, choices);
  dialog.Raise();
  const int answer = dialog.ShowModal();
  auto picked = dialog.get_selected_choice();
  if (answer == wxID_OK && picked) {
    take_choice(node, *picked);
    return;
  }
  // Cancelled: the walk ends, the node plays on.
  end_interactive_walk();
}

// Extends the path and asks for the next node. With a history of 10, 12 and a choice with id 15,
// the request carries edge 15 and history 10, 12, 15. The node's own history is left as it was.
void PlaybackFeature::take_choice(const InteractiveWalkPosition& node, const InteractiveChoice& choice) {
  std::vector<std::int64_t> history = node.choices_history;
  history.push_back(choice.id);
  _play_interactive_video(node.bvid, node.aid, node.title, choice.id, choice.cid, std::move(history));
}

}  // namespace vorlent::app
