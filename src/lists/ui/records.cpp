/*
 * Loads the account's coin or like records through one shared path, with the RecordKind choosing
 * the texts, the mode and the service call. A menu entry goes to show, which begins the list and,
 * once it has the account, passes its mid to load for page 1. load then fetches the page and
 * writes the page number and total to the shell's mode_data.
 */
#include "lists/ui/records.h"

#include "lists/ui/library_common.h"

namespace vorlent::lists {

using app::u8;

namespace {

struct RecordTexts {
  const char* mode;
  const char* third_column;
  int third_width;
  const char* busy;
  const char* name;
  const char* login_failure;
  const char* failure;
};

// Returns a reference to a static, which load's callbacks rely on: they keep it after load has
// returned. A kind other than Coins gets the like texts.
const RecordTexts& texts_of(RecordKind kind) {
  static const RecordTexts coins{app::modes::kCoinList, "投币数", 80, "正在加载投币记录...", "投币记录",
                                 "获取投币记录失败: ", "加载投币记录失败: "};
  static const RecordTexts likes{app::modes::kLikeList, "点赞时间", 120, "正在加载点赞记录...", "点赞记录",
                                 "获取点赞记录失败: ", "加载点赞记录失败: "};
  return kind == RecordKind::Coins ? coins : likes;
}

}  // namespace

Records::Records(Shell& shell) : shell_(shell) {
  for (RecordKind kind : {RecordKind::Coins, RecordKind::Likes})
    shell_.modes.add(texts_of(kind).mode, {.title = texts_of(kind).name});
}

void Records::show(RecordKind kind) {
  const RecordTexts& t = texts_of(kind);
  ListSource src;
  src.mode = t.mode;
  src.needs_login = true;
  src.needs_mid = true;
  src.columns = {{u8("UP主"), 150}, {u8(t.third_column), t.third_width}};
  src.busy_text = u8(t.busy);
  src.login_failure_prefix = t.login_failure;
  // The fetch waits for this callback because the mid comes from the account it receives.
  begin_own_list(shell_, src, {{"pn", 1}}, [this, kind](const service::Json& account) {
    const std::int64_t mid = service::int_at(account, "mid", 0);
    if (kind == RecordKind::Coins)
      _show_coin_list(mid, 1);
    else
      _show_like_list(mid, 1);
  });
}

void Records::load(RecordKind kind, std::int64_t mid, int pn) {
  const RecordTexts& t = texts_of(kind);
  Shell& s = shell_;
  // Holds only the page number until the reply arrives; on_page then writes it again with the
  // total.
  s.mode_data = {{"pn", pn}};
  PageLoad load;
  load.fetch = [kind, mid, pn](service::BiliClient& c) {
    service::Json reply = kind == RecordKind::Coins ? c.get_coin_list(mid, pn, 50) : c.get_like_list(mid, pn, 50);
    return to_page(record_rows(reply, kind));
  };
  load.on_page = [&s, pn](ListPage& page) { s.mode_data = {{"pn", pn}, {"count", page.info["total"]}}; };
  // "received" is this page's count and "total" the whole: with 50 of 73 coin records the status
  // reads "投币记录 50 个,共 73 个".
  load.on_done = [&s, &t](const ListPage& page) {
    s.set_busy(false, u8(std::string(t.name) + " " + std::to_string(service::int_at(page.info, "received", 0)) +
                         " 个,共 " + std::to_string(service::int_at(page.info, "total", 0)) + " 个"));
  };
  load.on_error = [&s, &t](const LoadError& e) { show_list_failure(s, t.failure, e.message, false); };
  load_page(s, std::move(load));
}

}  // namespace vorlent::lists
