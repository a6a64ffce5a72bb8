/*
 * Lets the user pick a favourite folder, or create one first. The constructor ends by starting a
 * background load; its reply goes through fill, which replaces the folder vector and the list rows
 * together, so that row n shows folder n. The OK button, row activation and Enter without a
 * selection share one confirm step, which reads the selected row and closes with OK. Creating a
 * folder is a background call of its own, followed by another load. Workers hold only copies of
 * the client pointer and strings, and the dialog's members are changed in the completion
 * callbacks.
 */
#include "social/ui/favorite_folder_dialog.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/accessible_name.h"
#include "platform/ui/list_cursor.h"
#include "service/bili_api.h"
#include "social/detail_texts.h"
#include "social/ui/favorite_folder_create_dialog.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::social {

using service::Json;
using ui::u8;

FavoriteFolderDialog::FavoriteFolderDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                                           std::shared_ptr<ui::Dialogs> dialogs, std::shared_ptr<ui::UiGate> gate)
    : wxDialog(parent, wxID_ANY, u8("选择收藏夹"), wxDefaultPosition, wxSize(600, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      client_(std::move(client)),
      dialogs_(std::move(dialogs)),
      gate_(std::move(gate)) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, u8("请选择要收藏到的收藏夹:"));
  wxFont font = heading->GetFont();
  font.SetPointSize(12);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  list_ = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_SINGLE | wxDV_ROW_LINES);
  list_->AppendTextColumn(u8("收藏夹名称"), wxDATAVIEW_CELL_INERT, 200);
  list_->AppendTextColumn(u8("视频数量"), wxDATAVIEW_CELL_INERT, 100);
  list_->AppendTextColumn(u8("公开状态"), wxDATAVIEW_CELL_INERT, 100);
  list_->AppendTextColumn(u8("创建时间"), wxDATAVIEW_CELL_INERT, 150);
  platform::set_accessible_name(list_, u8("收藏夹列表"));
  platform::disable_type_ahead(list_);
  sizer->Add(heading, 0, wxALL, 8);
  sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* create = new wxButton(this, wxID_ANY, u8("新建收藏夹"));
  auto* ok = new wxButton(this, wxID_OK, u8("确定"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u8("取消"));
  buttons->Add(create, 0, wxALL, 5);
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 3);
  SetSizer(sizer);

  create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_create_folder(); });
  // The event is not skipped, so confirm alone decides whether the dialog closes.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { confirm(); });
  list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { confirm(); });
  // Without a selected row there is no row to activate: Enter answers as
  // "确定" does, with the box.
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers() &&
        list_->GetSelectedRow() == wxNOT_FOUND) {
      confirm();
      return;
    }
    e.Skip();
  });
  list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
    int row = list_->GetSelectedRow();
    // Stores the folder as soon as its row is selected, before any OK. Callers must therefore go
    // by the return code, and not by a non-null selected_folder, to tell an OK from a cancel.
    if (row >= 0 && row < static_cast<int>(folders.size())) selected_folder = folders[static_cast<size_t>(row)];
  });
  SetEscapeId(wxID_CANCEL);
  CentreOnScreen();
  list_->SetFocus();
  load_folders();
}

void FavoriteFolderDialog::load_folders() {
  auto client = client_;
  ui::run_in_background(
      this,
      [client]() -> std::vector<Json> {
        // A missing client takes the same path as a failed request: the throw ends in the error
        // callback and its box.
        if (!client) throw service::BiliApiError("账号未登录");
        Json reply = client->get_user_favorites();
        std::vector<Json> out;
        // A reply without an array under "list" is not an error; it gives no folders and the list
        // is left empty.
        const Json& list = service::member(reply, "list");
        if (list.is_array())
          for (const Json& f : list) out.push_back(f);
        return out;
      },
      [this](std::vector<Json> records) { fill(std::move(records)); },
      [this](const ui::WorkError& e) {
        // Counted on failure too, so that a caller waiting for a fill does not wait for ever.
        ++fills;
        if (dialogs_)
          dialogs_->message(this, u8("获取收藏夹列表失败: " + e.message), u8("错误"), ui::BoxKind::Error);
      },
      gate_);
}

void FavoriteFolderDialog::fill(std::vector<Json> records) {
  folders = std::move(records);
  // Cleared together with the rows, and no row is selected at the end, so after a reload the user
  // has to choose again.
  selected_folder = nullptr;
  list_->DeleteAllItems();
  for (const Json& f : folders) {
    wxVector<wxVariant> cells;
    for (const std::string& c : folder_cells(f)) cells.push_back(wxVariant(u8(c)));
    list_->AppendItem(cells);
  }
  list_->UnselectAll();
  ++fills;
}

void FavoriteFolderDialog::confirm() {
  int row = list_->GetSelectedRow();
  // No selection gives wxNOT_FOUND, which is -1; the prompt is shown and the dialog stays open.
  if (row < 0 || row >= static_cast<int>(folders.size())) {
    if (dialogs_) dialogs_->message(this, u8("请选择一个收藏夹"), u8("提示"), ui::BoxKind::Information);
    return;
  }
  selected_folder = folders[static_cast<size_t>(row)];
  EndModal(wxID_OK);
}

void FavoriteFolderDialog::on_create_folder() {
  // Only these two strings outlive the block: the form is destroyed before the background call
  // starts.
  std::string name, description;
  {
    FavoriteFolderCreateDialog form(this, dialogs_, "新建收藏夹", "", true, "");
    if (form.ShowModal() != wxID_OK || form.folder_name.empty()) return;
    name = form.folder_name;
    description = form.description;
  }
  auto client = client_;
  ui::run_in_background(
      this,
      [client, name, description]() -> Json {
        if (!client) throw service::BiliApiError("账号未登录");
        return client->create_favorite_folder(name, description);
      },
      [this, name](Json reply) {
        // The call can return without throwing and still bring nothing back. Null, {} and [] all
        // count as a failure and skip the reload; an object with at least one field goes on to the
        // success box.
        const bool empty = reply.is_null() || (reply.is_object() && reply.empty()) ||
                           (reply.is_array() && reply.empty());
        if (empty) {
          if (dialogs_) dialogs_->message(this, u8("收藏夹创建失败"), u8("错误"), ui::BoxKind::Error);
          return;
        }
        if (dialogs_) dialogs_->message(this, u8("成功创建收藏夹: " + name), u8("成功"), ui::BoxKind::Information);
        // The new folder is not added here; it gets its row from the reply to this load, in the
        // order the service gives.
        load_folders();
      },
      [this](const ui::WorkError& e) {
        if (dialogs_) dialogs_->message(this, u8("创建收藏夹失败: " + e.message), u8("错误"), ui::BoxKind::Error);
      },
      gate_);
}

}  // namespace vorlent::social
