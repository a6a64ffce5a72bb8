/*
 * Shows one page of the account's articles and opens a chosen one in the browser. on_view_articles
 * hands over to begin_own_list, whose callback passes the account's mid to _show_article_list;
 * that fills a PageLoad whose callbacks write mode_data, the status text or an error into the
 * shared shell. An article's address is built only from the cvid stored in its row.
 */
#include "lists/ui/articles.h"

#include "app/shell/ports/playback_port.h"
#include "lists/ui/library_common.h"

namespace vorlent::lists {

using app::u8;
using service::int_at;
using service::Json;

namespace {
constexpr const char* kArticlesTitle = "专栏文章";
}  // namespace

Articles::Articles(Shell& shell) : shell_(shell) { shell_.modes.add(app::modes::kArticles, {.title = kArticlesTitle}); }

void Articles::on_view_articles() {
  ListSource src;
  src.mode = app::modes::kArticles;
  src.needs_login = true;
  src.needs_mid = true;
  src.columns = {{u8("作者"), 120}, {u8("发布时间"), 120}, {u8("阅读"), 80}};
  src.busy_text = u8("正在加载文章...");
  src.login_failure_prefix = "获取文章列表失败: ";
  begin_own_list(shell_, src, Json::object(), [this](const Json& account) {
    _show_article_list(int_at(account, "mid", 0), 1);
  });
}

void Articles::_show_article_list(std::int64_t mid, int pn) {
  // An idle, empty article list is already set up, so only other states begin it again;
  // PushRule::Never keeps this second start from adding a history entry.
  if (shell_.mode != app::modes::kArticles || shell_.loading || !shell_.results.empty()) {
    ListSource src;
    src.mode = app::modes::kArticles;
    src.push = PushRule::Never;
    src.columns = {{u8("作者"), 120}, {u8("发布时间"), 120}, {u8("阅读"), 80}};
    begin_list(shell_, src);
  }
  shell_.mode_data = {{"mid", mid}, {"pn", pn}};
  shell_.set_busy(true, u8("正在加载文章..."));
  Shell& s = shell_;
  PageLoad load;
  load.fetch = [mid, pn](service::BiliClient& c) { return to_page(article_rows(c.get_article_list(mid, pn, 30))); };
  load.on_page = [&s, mid, pn](ListPage& p) { s.mode_data = {{"mid", mid}, {"pn", pn}, {"count", p.info["total"]}}; };
  // Gives the rows of this page beside the reply's total: 30 rows of 45 read "专栏文章 30 篇,共 45 篇".
  load.on_done = [&s](const ListPage& p) {
    s.set_busy(false, u8(std::string(kArticlesTitle) + " " + std::to_string(p.rows.size()) + " 篇,共 " +
                         std::to_string(int_at(p.info, "total", 0)) + " 篇"));
  };
  load.on_error = [&s](const LoadError& e) { show_list_failure(s, "加载文章列表失败: ", e.message, false); };
  load_page(shell_, std::move(load));
}

void Articles::_open_article_detail(int idx) {
  const ResultItem* row = row_at(shell_, idx);
  if (!row) return;
  // Only a positive integer id becomes a page address.
  auto url = article_page_url(service::member(*row, "cvid"));
  if (!url) return;
  if (auto* port = shell_.ports.find<app::PlaybackPort>()) port->open_in_browser(*url);
}

}  // namespace vorlent::lists
