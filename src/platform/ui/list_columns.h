#pragma once
// Column widths of a data view as the toolkit draws them.
class wxDataViewColumn;

namespace vorlent::platform {

// The column takes whatever width the list has beyond the other columns,
// on every resize and as scroll bars come and go; its own width is then its
// least.
void let_column_fill(wxDataViewColumn* column);

// The width the column is drawn at now; 0 before it is first drawn.
int drawn_column_width(const wxDataViewColumn* column);

}  // namespace vorlent::platform
