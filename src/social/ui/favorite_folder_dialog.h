#pragma once
// The folder chooser of the favourite action: the account's folders, and a
// new folder made on the way.
#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "service/json.h"
#include "ui/dialogs.h"
#include "ui/ui_gate.h"

class wxDataViewListCtrl;

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::social {

class FavoriteFolderDialog : public wxDialog {
 public:
  FavoriteFolderDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                       std::shared_ptr<ui::Dialogs> dialogs, std::shared_ptr<ui::UiGate> gate = nullptr);

  // The folders in the service's order, one row each.
  std::vector<service::Json> folders;
  // The confirmed folder after an OK; null before.
  service::Json selected_folder;

  wxDataViewListCtrl* list() const { return list_; }
  // Loads (again) on a worker; the rows are replaced when the reply comes.
  void load_folders();
  // Counts the fills, so that a caller can wait for one.
  int fills = 0;

  // "新建收藏夹".
  void on_create_folder();

 private:
  void fill(std::vector<service::Json> records);
  void confirm();
  std::shared_ptr<service::BiliClient> client_;
  std::shared_ptr<ui::Dialogs> dialogs_;
  std::shared_ptr<ui::UiGate> gate_;
  wxDataViewListCtrl* list_ = nullptr;
};

}  // namespace vorlent::social
