#pragma once
// A first page of `total` top-level comments, "评论0".. by "用户0"..,
// liked 0.. times, without replies.
#include <string>

#include "service/json.h"

namespace vorlent::testing {

inline service::Json comment_page(int total) {
  service::Json list = service::Json::array();
  for (int i = 0; i < total; ++i)
    list.push_back({{"rpid", 100 + i},
                    {"root", 0},
                    {"member", {{"uname", "用户" + std::to_string(i)}, {"mid", 1000 + i}}},
                    {"content", {{"message", "评论" + std::to_string(i)}}},
                    {"count", 0},
                    {"like", i},
                    {"ctime", 1646205507}});
  return {{"code", 0}, {"data", {{"page", {{"num", 1}, {"count", total}}}, {"replies", list}}}};
}

}  // namespace vorlent::testing
