#pragma once
// The account's coin and like records: one page of 50 each.
#include <cstdint>

#include "app/shell/list_source.h"
#include "lists/library_rows.h"

namespace vorlent::lists {

class Records {
 public:
  explicit Records(Shell& shell);
  // The menu entries: the login check, then the first page.
  void on_view_coin_list() { show(RecordKind::Coins); }
  void on_view_like_list() { show(RecordKind::Likes); }
  // One page of the account `mid`'s records (the list has begun).
  void _show_coin_list(std::int64_t mid, int pn = 1) { load(RecordKind::Coins, mid, pn); }
  void _show_like_list(std::int64_t mid, int pn = 1) { load(RecordKind::Likes, mid, pn); }

 private:
  void show(RecordKind kind);
  void load(RecordKind kind, std::int64_t mid, int pn);
  Shell& shell_;
};

}  // namespace vorlent::lists
