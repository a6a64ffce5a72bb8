#pragma once
// A picture post: its author, its text and its pictures, which open in the
// browser or are copied as links.
#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <string>

#include "service/json.h"
#include "ui/dialogs.h"

class wxDataViewListCtrl;
class wxTextCtrl;

namespace vorlent::social {

class OpusDetailDialog : public wxDialog {
 public:
  using OpenUrl = std::function<void(const std::string& url)>;
  OpusDetailDialog(wxWindow* parent, const std::string& author_name, const std::string& opus_text,
                   const service::Json& pics, OpenUrl open_url, std::shared_ptr<ui::Dialogs> dialogs);

  service::Json pics;
  wxDataViewListCtrl* list() const { return list_; }
  wxTextCtrl* text_field() const { return text_; }

  void open_selected();
  void copy_selected();

 private:
  std::string selected_url() const;
  OpenUrl open_url_;
  std::shared_ptr<ui::Dialogs> dialogs_;
  wxTextCtrl* text_ = nullptr;
  wxDataViewListCtrl* list_ = nullptr;
};

}  // namespace vorlent::social
