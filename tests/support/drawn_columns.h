#pragma once
// What GTK draws of a list's columns, read back from the toolkit.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>
#include <string>

#include "app/shell/main_list.h"
#include "platform/ui/list_columns.h"

namespace vorlent::testing {

// The list's room: the width its tree view is given inside the scroll bars.
inline int list_room(const app::MainList& list) {
  return gtk_widget_get_allocated_width(list.control()->GtkGetTreeView());
}

inline int drawn_width(const app::MainList& list, int col) {
  return platform::drawn_column_width(list.control()->GetColumn(static_cast<unsigned>(col)));
}

// Every column but `fill` is drawn at the width it was given; `fill` takes
// the room the others leave (at least the fill column's least width), and
// so the columns end at the list's edge.
inline ::testing::AssertionResult columns_fill_the_room(const app::MainList& list, int fill) {
  const int room = list_room(list);
  int others = 0;
  std::ostringstream drawn;
  bool given = true;
  for (int c = 0; c < list.column_count(); ++c) {
    drawn << (c ? ", " : "") << drawn_width(list, c) << " (given " << list.column_width(c) << ")";
    if (c == fill) continue;
    others += list.column_width(c);
    given = given && drawn_width(list, c) == list.column_width(c);
  }
  const int want = std::max(app::MainList::kLeastFillWidth, room - others);
  if (given && drawn_width(list, fill) == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "room " << room << ", column " << fill << " should be "
                                       << want << "; drawn: " << drawn.str();
}

}  // namespace vorlent::testing
