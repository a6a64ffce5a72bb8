/*
 * Turns the ids in a list row into a page address with a status text, or into a message box when
 * there is no usable id. row_link settles the row's kind, gathers ids through video_ids_of and
 * checks them before they enter an address. decimal_id is the common filter for numeric ids, here
 * and for live rooms, and gives none for whatever is not a positive 64-bit number.
 */
#include "social/row_links.h"

#include <cctype>

#include "service/network_config.h"

namespace vorlent::social {

using service::Json;
using service::member;

bool is_bvid(const std::string& text) {
  if (text.size() != 12 || text.compare(0, 2, "BV") != 0) return false;
  // The cast is needed because isalnum is undefined for negative values, which a non-ASCII char
  // can have.
  for (size_t i = 2; i < text.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

std::optional<std::int64_t> decimal_id(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above INT64_MAX does not fit the result type; it becomes 0 and is refused
    // below.
    std::int64_t v = value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                         ? 0
                         : value.get<std::int64_t>();
    if (v > 0) return v;
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  // INT64_MAX has 19 digits. Longer texts are refused even if they only have leading zeros.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before multiplying, so v cannot overflow. With v at 922337203685477580 a next digit 7
    // gives exactly INT64_MAX and passes, while 8 is refused.
    if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > 0) return v;
  return std::nullopt;
}

VideoIds video_ids_of(const Json& row) {
  VideoIds ids;
  ids.bvid = service::text_at(row, "bvid");
  const Json& av = member(row, "av_id");
  // `aid` is read only when `av_id` is null or an empty text. An `av_id` that is present but
  // malformed gives 0, without a second try.
  const Json& aid = (av.is_null() || (av.is_string() && av.get<std::string>().empty())) ? member(row, "aid") : av;
  ids.aid = decimal_id(aid).value_or(0);
  return ids;
}

namespace {

LinkOutcome box(std::string text, std::string title, bool error) {
  LinkOutcome o;
  o.box = std::move(text);
  o.box_title = std::move(title);
  o.box_is_error = error;
  return o;
}

}  // namespace

LinkOutcome row_link(const Json& row, bool copying) {
  std::string kind = service::text_at(row, "type");
  if (kind.empty() && member(row, "type").is_null()) kind = "video";
  const bool dynamic = kind == "dynamic";
  VideoIds ids = video_ids_of(row);
  // A dynamic's own video ids come first, then those of its nested video; its own page is linked
  // only when both have none.
  if (dynamic && !ids.any()) {
    const Json& video = member(row, "video_info");
    if (video.is_object()) ids = video_ids_of(video);
  }
  LinkOutcome out;
  if (dynamic && !ids.any()) {
    const Json& did = member(row, "dynamic_id");
    // No id at all is a plain notice, while an id that cannot be read is an error.
    if (did.is_null() || (did.is_string() && did.get<std::string>().empty()))
      return box(copying ? "该动态没有可复制的链接地址" : "该动态没有可打开的链接地址", "提示", false);
    auto id = decimal_id(did);
    if (!id) return box("无法获取视频地址", "错误", true);
    // The address gets the parsed number, not the row's text, so "007" would become "/7".
    out.url = service::url_of(service::Host::DynamicsSite, "/" + std::to_string(*id));
  } else if (!ids.bvid.empty()) {
    // Only a well-formed id goes into a link; anything else could make the
    // browser open another page.
    if (!is_bvid(ids.bvid)) return box("无法获取视频地址", "错误", true);
    out.url = service::url_of(service::Host::MainSite, "/video/" + ids.bvid);
  } else if (ids.aid != 0) {
    out.url = service::url_of(service::Host::MainSite, "/video/av" + std::to_string(ids.aid));
  } else {
    return box("无法获取视频地址", "错误", true);
  }
  if (copying)
    out.status = dynamic ? "动态地址已复制" : "已复制: " + out.url;
  else
    out.status = (dynamic ? "已在浏览器打开动态: " : "已在浏览器打开: ") + out.url;
  return out;
}

std::string live_room_link(const Json& room_id) {
  auto id = decimal_id(room_id);
  if (!id) return "";
  return service::url_of(service::Host::LiveSite, "/" + std::to_string(*id));
}

}  // namespace vorlent::social
