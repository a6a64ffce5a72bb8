#pragma once
// The player's work on one received live message, outside the window so
// that the GUI benchmark drives the very same code: the message's accessor
// values, its entry in the bounded live list and the text to speak.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "live/live_danmaku_message.h"
#include "playback/player_danmaku.h"

namespace vorlent::playback {

// A member's text (a string, or a number written out; else empty), and a
// member of an object (null when absent or not an object).
std::string live_text_of(const nlohmann::json& value);
const nlohmann::json& live_member_of(const nlohmann::json& object, const char* key);

// The accessor values handle_live_message() reads.
LiveMessageValues values_of(const live::LiveDanmakuMessage& message);

// One message on the GUI thread: its entry (stamped with the local time now)
// appended to `list`; returns what to speak, if anything.
std::optional<std::string> take_live_message(const live::LiveDanmakuMessage& message,
                                             LiveDanmakuList& list, bool reading_on,
                                             bool speech_available);

}  // namespace vorlent::playback
