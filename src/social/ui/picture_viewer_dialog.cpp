/*
 * Shows one picture in a dialog, shrunk to fit within 780 by 550 pixels and never enlarged.
 */
#include "social/ui/picture_viewer_dialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>

#include "platform/ui/accessible_name.h"
#include "ui/text.h"

namespace vorlent::app {

using ui::u8;

wxSize fitted_picture_size(int width, int height) {
  if (width <= 780 && height <= 550) return {width, height};
  // The smaller ratio keeps both sides within bounds and the proportions intact: 1600x1100 gives
  // min(0.4875, 0.5), so 780x536 after truncation.
  double scale = std::min(780.0 / width, 550.0 / height);
  return {static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

PictureViewerDialog::PictureViewerDialog(wxWindow* parent, const wxImage& image)
    : wxDialog(parent, wxID_ANY, u8("查看图片"), wxDefaultPosition, wxSize(800, 600),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  wxImage shown = image;
  wxSize size = fitted_picture_size(image.GetWidth(), image.GetHeight());
  // Truncation can bring a very thin picture's short side to 0, as with 10000x5, and
  // wxImage::Scale needs positive sizes, hence the minimum of 1.
  if (size != wxSize(image.GetWidth(), image.GetHeight()))
    shown = image.Scale(std::max(1, size.x), std::max(1, size.y), wxIMAGE_QUALITY_HIGH);
  auto* picture = new wxStaticBitmap(this, wxID_ANY, wxBitmap(shown));
  platform::set_accessible_name(picture, u8("图片"));
  auto* close = new wxButton(this, wxID_CANCEL, u8("关闭"));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(picture, 1, wxALIGN_CENTER | wxALL, 10);
  column->Add(close, 0, wxALIGN_CENTER | wxALL, 5);
  SetSizer(column);
  CentreOnParent();
  close->SetFocus();
}

}  // namespace vorlent::app
