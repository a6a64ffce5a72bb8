#pragma once
// The account's coin and like records: one page of 50 each.
#include "app/shell/list_source.h"
#include "lists/library_rows.h"

namespace vorlent::lists {

class Records {
 public:
  explicit Records(Shell& shell) : shell_(shell) {}
  void on_view_coin_list() { show(RecordKind::Coins); }
  void on_view_like_list() { show(RecordKind::Likes); }

 private:
  void show(RecordKind kind);
  Shell& shell_;
};

}  // namespace vorlent::lists
