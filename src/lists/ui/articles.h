#pragma once
// The account's own articles, one page of 30; Enter opens an article's page
// in the browser.
#include "app/shell/list_source.h"

namespace vorlent::lists {

class Articles {
 public:
  explicit Articles(Shell& shell);
  void on_view_articles();
  void _show_article_list(std::int64_t mid, int pn = 1);
  void _open_article_detail(int idx);

 private:
  Shell& shell_;
};

}  // namespace vorlent::lists
