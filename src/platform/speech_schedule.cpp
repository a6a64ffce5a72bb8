/*
 * Picks the one text that goes to the speech service next, out of an urgent slot, a queue of
 * statuses and results, and the chatter behind them. ask() files a text, next() moves one into
 * flight_, and sent() ties the service's id to it. Until that flight ends, by finished(),
 * cancelled(), unsent(), forget_in_flight() or a refusal told to sent(), next() gives nothing.
 * What outdates the text in flight only raises stale_: cancel_due() shows it to the sender, and a
 * stale text is not put back when it is cut.
 */
#include "platform/speech_schedule.h"

#include <algorithm>

namespace vorlent::platform {

void SpeechSchedule::ask(std::string text, SpeechKind kind, SpeechSource source) {
  if (text.empty()) return;
  switch (kind) {
    case SpeechKind::interrupting:
      waiting_.clear();
      chatter_.clear();
      // A second interrupting text replaces one still waiting, so only the latest is said.
      urgent_ = Entry{std::move(text), kind, 0};
      // Cut by the cut of everyone's speech that goes first.
      mark_stale_if(true);
      return;
    case SpeechKind::chatter:
      chatter_.push_back(std::move(text));
      if (chatter_.size() > kChatterLimit) chatter_.pop_front();
      return;
    case SpeechKind::status: {
      // A result in flight is not marked here: the status waits until it has been said.
      mark_stale_if(flying(SpeechKind::chatter) ||
                    (source != 0 && flying(SpeechKind::status) && flight_.source == source));
      // Replacing in place keeps the window's turn in the queue and leaves it at most one waiting
      // status. Texts with source 0 belong to no window, so they never replace each other.
      auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& e) {
        return source != 0 && e.kind == SpeechKind::status && e.source == source;
      });
      if (same != waiting_.end()) {
        // A new state in the old one's place: what the reader cut of the old
        // one says nothing about it.
        *same = Entry{std::move(text), kind, source};
        return;
      }
      break;
    }
    case SpeechKind::result:
      mark_stale_if(flying(SpeechKind::chatter) ||
                    (source != 0 && flying(SpeechKind::status) && flight_.source == source));
      // Results of the same window that already wait stay: each tells of its own event.
      if (source != 0) drop_waiting_of(source, /*statuses_only=*/true);
      break;
  }
  waiting_.push_back({std::move(text), kind, source});
  keep_bound();
}

void SpeechSchedule::keep_bound() {
  // With 32 waiting and a status in third place, a 33rd entry pushes out that status, though two
  // results are older. With results alone the front one goes, even if it was just put back there.
  while (waiting_.size() > kWaitingLimit) {
    auto victim = std::find_if(waiting_.begin(), waiting_.end(),
                               [](const Entry& e) { return e.kind == SpeechKind::status; });
    waiting_.erase(victim != waiting_.end() ? victim : waiting_.begin());
    ++overflow_drops_;
  }
}

void SpeechSchedule::key_pressed() { clear(); }

void SpeechSchedule::window_changed(SpeechSource active) { active_ = active; }

void SpeechSchedule::window_closed(SpeechSource source) {
  if (source == 0) return;
  // With active_ at 0, held() is false for every status, so those of the other windows may go.
  if (active_ == source) active_ = 0;
  drop_waiting_of(source, /*statuses_only=*/false);
  mark_stale_if(flight_.source == source && flight_.kind != SpeechKind::interrupting);
}

void SpeechSchedule::result_elsewhere(SpeechSource source) {
  if (source == 0) return;
  drop_waiting_of(source, /*statuses_only=*/true);
  mark_stale_if(flying(SpeechKind::status) && flight_.source == source);
}

void SpeechSchedule::clear() {
  urgent_.reset();
  waiting_.clear();
  chatter_.clear();
  mark_stale_if(true);
}

void SpeechSchedule::drop_waiting_of(SpeechSource source, bool statuses_only) {
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                [&](const Entry& e) {
                                  return e.source == source &&
                                         (!statuses_only || e.kind == SpeechKind::status);
                                }),
                 waiting_.end());
}

void SpeechSchedule::cancelled() {
  // The text is not put back. A late end for its id then finds nothing in flight, and finished()
  // returns false.
  if (in_flight_ == Flight::none) return;
  in_flight_ = Flight::none;
  stale_ = false;
}

std::optional<SpeechOutgoing> SpeechSchedule::next() {
  if (in_flight_ != Flight::none) return std::nullopt;
  SpeechOutgoing out;
  // Held statuses are passed over, not removed: a result behind one can go first, and the status
  // keeps its place.
  const auto ready = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& e) { return !held(e); });
  if (urgent_) {
    flight_ = std::move(*urgent_);
    urgent_.reset();
    out = {flight_.text, SpeechPriority::important, true};
  } else if (ready != waiting_.end()) {
    flight_ = std::move(*ready);
    waiting_.erase(ready);
    // Belongs to this try alone, while the counts of cuts stay with the entry from try to try.
    flight_.heard = false;
    out = {flight_.text, cut_too_often(flight_) ? SpeechPriority::message : SpeechPriority::text, false};
  } else if (!chatter_.empty()) {
    out = {std::move(chatter_.front()), SpeechPriority::text, false};
    chatter_.pop_front();
    flight_ = {out.text, SpeechKind::chatter, 0};
  } else {
    return std::nullopt;
  }
  in_flight_ = Flight::sending;
  stale_ = false;
  return out;
}

void SpeechSchedule::sent(std::optional<std::uint64_t> id) {
  if (in_flight_ != Flight::sending) return;
  if (!id) {
    in_flight_ = Flight::none;
    stale_ = false;
    return;
  }
  in_flight_ = Flight::sent;
  id_ = *id;
}

void SpeechSchedule::unsent() {
  if (in_flight_ != Flight::sending) return;
  in_flight_ = Flight::none;
  const bool stale = stale_;
  // Read before the reset, since a text outdated while it was being sent must not come back.
  stale_ = false;
  // What went stale meanwhile stays gone; chatter is never worth a second try.
  if (stale || flight_.resent || flight_.kind == SpeechKind::chatter) return;
  Entry e = std::move(flight_);
  e.resent = true;
  if (e.kind == SpeechKind::interrupting) {
    // An interrupting text asked for meanwhile is newer and keeps the slot.
    if (!urgent_) urgent_ = std::move(e);
    return;
  }
  waiting_.push_front(std::move(e));
  keep_bound();
}

bool SpeechSchedule::finished(std::uint64_t id, bool cut) {
  if (!in_flight(id)) return false;
  in_flight_ = Flight::none;
  // A stale text was being cancelled anyway, so a cut of it brings nothing back.
  if (cut && !stale_) say_again();
  stale_ = false;
  return true;
}

void SpeechSchedule::heard_in_part(std::uint64_t id) {
  if (in_flight(id)) flight_.heard = true;
}

void SpeechSchedule::say_again() {
  Entry e = std::move(flight_);
  if (e.kind != SpeechKind::status && e.kind != SpeechKind::result) return;
  // (A status replaced meanwhile made this one stale: it is not here.)
  ++(e.heard ? e.cuts : e.unheard_cuts);
  // At the third cut while heard, cuts is 3 and a status ends here. A result goes back to the
  // front, and next() then sends it as a message instead of a text.
  if (cut_too_often(e) && e.kind == SpeechKind::status) return;
  waiting_.push_front(std::move(e));
  keep_bound();
}

void SpeechSchedule::forget_in_flight() {
  in_flight_ = Flight::none;
  stale_ = false;
}

}  // namespace vorlent::platform
