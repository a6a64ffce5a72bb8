#pragma once
// A chat picture in a modal window of its own.
#include <wx/dialog.h>
#include <wx/image.h>

namespace vorlent::app {

class PictureViewerDialog : public wxDialog {
 public:
  PictureViewerDialog(wxWindow* parent, const wxImage& image);
};

// The picture's size inside 780 x 550, by the smaller factor, truncated.
wxSize fitted_picture_size(int width, int height);

}  // namespace vorlent::app
