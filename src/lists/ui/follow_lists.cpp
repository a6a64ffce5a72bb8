/*
 * Shows the followed users and the followers through one shared pair of methods, show_first and
 * load_more, with a followings flag choosing the request, columns and messages. The menu entries
 * obtain the account first and pass its mid on; show_first stores it in the window's variable,
 * which refresh reads for either list. Paging state is kept in mode_data, but its page number has
 * two meanings: followings store the last page loaded, followers the next page to ask for. A
 * change to one of the two methods must keep that difference in the other.
 */
#include "lists/ui/follow_lists.h"

#include "lists/text_rules.h"
#include "lists/ui/list_view.h"
#include "ui/text.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;
using service::member;
using service::text_at;

namespace {

constexpr int kFollowPageSize = 20;

std::vector<app::ListColumn> columns(bool followings) {
  if (followings) return {{u8("签名"), 400}, {u8("关注时间"), 120}};
  return {{u8("签名"), 200}};
}

// Fits all three columns to their contents, then widens the signature column if it came out
// narrow: 320 becomes 500, while 640 stays. Measuring must come first, or it would undo the
// minimum.
void size_columns_wide_signature(Shell& shell) {
  if (!shell.list) return;
  for (int c = 0; c < 3; ++c) shell.list->size_column_to_contents(c);
  if (shell.list->column_width(1) < 500) shell.list->set_column_width(1, 500);
}

std::string count_text(bool followings, size_t n, std::int64_t total) {
  return std::string(followings ? kFollowingsTitle : kFollowersTitle) + " " + std::to_string(n) + "/" +
         std::to_string(total) + " 个";
}

}  // namespace

// Turns a reply into rows and display cells. The total is read before the list is checked, so a
// reply without a list still carries it and simply gives no rows. Entries that are not objects are
// skipped.
ListPage follow_page(const Json& reply, bool followings) {
  ListPage page;
  page.info["total"] = int_at(reply, "total", 0);
  const Json& list = member(reply, "list");
  if (!list.is_array()) return page;
  for (const Json& u : list) {
    if (!u.is_object()) continue;
    std::string uname = text_at(u, "uname");
    ResultItem row = {{"title", uname.empty() ? (followings ? "未知UP主" : "未知用户") : uname},
                      {"mid", int_at(u, "mid", 0)},
                      {"sign", text_at(u, "sign")},
                      {"type", "user"}};
    // These extra fields are kept only for followed users; a missing verification type becomes -1,
    // which keeps it apart from a real type 0.
    if (followings) {
      row["verify_type"] = int_at(member(u, "official_verify"), "type", -1);
      row["vip_type"] = int_at(member(u, "vip"), "vipType", 0);
      row["special"] = int_at(u, "special", 0);
      row["attribute"] = int_at(u, "attribute", 0);
      row["mtime"] = int_at(u, "mtime", 0);
    }
    // The cells are built first because the row is moved away on the next line.
    std::vector<std::string> cells = followings ? following_cells(row) : follower_cells(row);
    page.rows.push_back({std::move(row), std::move(cells)});
  }
  return page;
}

// Gives the three cells in column order. A missing signature gets a stock sentence here, whereas
// follower_cells leaves it blank.
std::vector<std::string> following_cells(const ResultItem& row) {
  std::string sign = text_at(row, "sign");
  return {text_at(row, "title"), sign.empty() ? "这个人很懒,什么都没有写" : sign,
          local_time_text(int_at(row, "mtime", 0), "%Y-%m-%d", "未知")};
}

std::vector<std::string> follower_cells(const ResultItem& row) {
  return {text_at(row, "title"), text_at(row, "sign")};
}

FollowLists::FollowLists(Shell& shell, std::int64_t& current_user_mid)
    : shell_(shell), current_user_mid_(current_user_mid) {
  // Registers both modes; each lambda copies the flag, so the two entries keep their own direction
  // after the loop ends.
  for (bool followings : {true, false}) {
    app::ModeEntry entry;
    entry.title = followings ? kFollowingsTitle : kFollowersTitle;
    entry.load_more = [this, followings] { load_more(followings); };
    entry.refresh = [this, followings] {
      // A mid of 0 means no user's list has been shown yet, and then there is nobody to refresh.
      if (current_user_mid_) show_first(followings, current_user_mid_, 1);
    };
    // Follow lists load on a shorter pause.
    entry.load_more_pause = 0.1;
    shell_.modes.add(followings ? app::modes::kFollowings : app::modes::kFollowers, std::move(entry));
  }
}

void FollowLists::on_show_followings() {
  ListSource source;
  source.mode = app::modes::kFollowings;
  source.needs_login = true;
  source.needs_mid = true;
  source.columns = columns(true);
  source.busy_text = u8("正在加载关注列表...");
  // show_first begins the list a second time once the mid is known. It does so without pushing, so
  // this second start adds no history entry.
  begin_own_list(shell_, source, Json::object(),
                 [this](const Json& account) { show_first(true, int_at(account, "mid", 0), 1); });
}

void FollowLists::on_show_followers() {
  ListSource source;
  source.mode = app::modes::kFollowers;
  source.needs_login = true;
  source.needs_mid = true;
  source.columns = columns(false);
  source.busy_text = u8("正在加载粉丝列表...");
  begin_own_list(shell_, source, Json::object(),
                 [this](const Json& account) { show_first(false, int_at(account, "mid", 0), 1); });
}

void FollowLists::_show_followings_list(std::int64_t mid, int page) { show_first(true, mid, page); }
void FollowLists::_show_followers_list(std::int64_t mid, int page) { show_first(false, mid, page); }
void FollowLists::_load_followings_more() { load_more(true); }
void FollowLists::_load_followers_more() { load_more(false); }

void FollowLists::show_first(bool followings, std::int64_t mid, int page) {
  // Stored before the request, so a refresh after a failed load asks for the same user.
  current_user_mid_ = mid;
  ListSource source;
  source.mode = followings ? app::modes::kFollowings : app::modes::kFollowers;
  source.push = PushRule::Never;
  source.columns = columns(followings);
  source.busy_text = u8(followings ? "正在加载关注列表..." : "正在加载粉丝列表...");
  // Any load of the list shown before ends here.
  begin_list(shell_, source, {{"mid", mid}, {"page", followings ? page : page + 1}, {"total", 0}});

  Shell& s = shell_;
  PageLoad load;
  load.fetch = [followings, mid, page](service::BiliClient& client) {
    return follow_page(followings ? client.get_user_followings(mid, page, kFollowPageSize)
                                  : client.get_user_followers(mid, page, kFollowPageSize),
                       followings);
  };
  load.on_page = [&s](ListPage& p) { s.mode_data["total"] = int_at(p.info, "total", 0); };
  load.on_done = [&s, followings](const ListPage& p) {
    s.set_busy(false, u8(count_text(followings, p.rows.size(), int_at(s.mode_data, "total", 0))));
    if (followings) size_columns_wide_signature(s);
  };
  load.on_error = [&s, followings](const LoadError& e) {
    if (followings) {
      show_load_error_box(s, "获取关注列表", e);
    } else {
      s.set_busy(false, u8("加载粉丝列表失败: " + e.message));
    }
  };
  load_page(shell_, std::move(load));
}

void FollowLists::load_more(bool followings) {
  const Json& md = shell_.mode_data;
  const std::int64_t total = int_at(md, "total", 0);
  const size_t shown = shell_.results.size();
  // The first empty page ends the list until F5, whatever total was said.
  const Json& ended = member(md, "ended");
  // A stored total of 0 also stops here, since 0 shown is already not below it. With a total of
  // 45, 40 shown rows lead to another request and 45 do not.
  if (!can_load_more(shell_) || static_cast<std::int64_t>(shown) >= total ||
      (ended.is_boolean() && ended.get<bool>()))
    return;
  const std::int64_t mid = int_at(md, "mid", 0);
  if (mid == 0) return;
  const int page = static_cast<int>(int_at(md, "page", 1));
  // Undoes the difference in meaning: followings hold the page already loaded, followers the one
  // still to come.
  const int ask = followings ? page + 1 : page;
  if (followings)
    shell_.set_busy(true, u8("正在加载关注列表..."));
  else
    shell_.set_busy(true, u8("正在加载更多粉丝... (第" + std::to_string(page) + "页)"));

  Shell& s = shell_;
  PageLoad load;
  load.select_first = false;
  load.fetch = [followings, mid, ask](service::BiliClient& client) {
    return follow_page(followings ? client.get_user_followings(mid, ask, kFollowPageSize)
                                  : client.get_user_followers(mid, ask, kFollowPageSize),
                       followings);
  };
  load.on_page = [&s, followings](ListPage& p) {
    // Followers take over the total of each new page, so their limit can move while paging;
    // followings keep the total of the first page.
    if (!followings) s.mode_data["total"] = int_at(p.info, "total", 0);
    // An empty followings page does not move the number, while followers move it either way. The
    // ended flag below then stops both lists.
    if (!p.rows.empty() || !followings) s.mode_data["page"] = int_at(s.mode_data, "page", 1) + 1;
    if (p.rows.empty()) s.mode_data["ended"] = true;
  };
  load.on_done = [&s, followings](const ListPage& p) {
    std::string text = count_text(followings, s.results.size(), int_at(s.mode_data, "total", 0));
    // The early return skips the column sizing and the move to the last row, as nothing was added.
    if (p.rows.empty()) {
      s.set_busy(false, u8(text + " (已全部加载)"));
      return;
    }
    s.set_busy(false, u8(text));
    if (followings) size_columns_wide_signature(s);
    show_last_row(s);
  };
  load.on_error = [&s, followings](const LoadError& e) {
    s.set_busy(false, u8(std::string(followings ? "加载更多关注失败: " : "加载更多粉丝失败: ") + e.message));
  };
  load_page(shell_, std::move(load));
}

}  // namespace vorlent::lists
