#pragma once
// The texts of the detail openers and dialogs: live-room information, video
// information, the triple report, the author card's profile record, and the
// rows of the folder, episode and picture lists.
#include <cstdint>
#include <string>
#include <vector>

#include "service/json.h"

namespace vorlent::social {

// 1234567 as "1,234,567".
std::string group_digits(std::int64_t value);

// The live-room box text. Throws std::runtime_error when a counter or id of
// the reply is no number.
std::string live_room_text(const service::Json& info, std::int64_t room_id, const std::string& uname);
// "直播间信息 - {title}".
std::string live_room_title(const service::Json& info);

// The text of the video-information dialog; local time for the date.
std::string video_info_text(const service::Json& info);

// The box text of a triple result (like, coin, fav, multiply).
std::string triple_report(const service::Json& result);

// The profile record the user-profile dialog reads, built from a user card;
// `author_card` adds pendant, nameplate, vip and money.
service::Json profile_from_card(const service::Json& card, std::int64_t mid, bool author_card);

// The four cells of a folder in the folder chooser.
std::vector<std::string> folder_cells(const service::Json& folder);

// An episode row and the info line of the episode chooser.
std::string episode_row(const service::Json& episode);
std::string episode_info_line(const service::Json& episodes, const service::Json& season);

// "图片 {n}" with " ({w}x{h})" when both are known; `n` counts from 1.
std::string picture_row(const service::Json& pic, int n);
// Whether a picture link may go to the browser: http or https only.
bool is_web_link(const std::string& url);

}  // namespace vorlent::social
