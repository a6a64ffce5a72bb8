#pragma once
// The upload form: files, title, category, copyright and source, tags,
// description and cover on its first page, the own submissions on its
// second. It ends with OK on "开始上传"; get_upload_data checks it then.
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/dnd.h>

#include <optional>
#include <string>
#include <vector>

#include "upload/form_rules.h"
#include "upload/upload_template.h"
#include "upload/ui/upload_context.h"

class wxButton;
class wxChoice;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;

namespace vorlent::upload {

class SubmissionsPage;
class VideoUploadDialog;

class VideoFileDropTarget : public wxFileDropTarget {
 public:
  explicit VideoFileDropTarget(VideoUploadDialog* dialog) : dialog_(dialog) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

 private:
  VideoUploadDialog* dialog_;
};

class VideoUploadDialog : public wxDialog {
 public:
  VideoUploadDialog(wxWindow* parent, UploadContext context);

  // The checked record; nullopt after showing the first failed check.
  std::optional<UploadRecord> get_upload_data();

  // Handlers, as the controls call them.
  void on_video_selected(int row);
  void on_video_deselected();
  void on_add_video();
  void on_remove_video();
  void on_move_up();
  void on_move_down();
  void on_title_changed();
  void on_predict_tid();
  void on_copyright_change();
  void on_predict_tags();
  void on_select_cover();
  void on_save_template();
  void on_load_template();
  void _apply_template(const TemplateFields& t);
  static std::vector<std::string> get_category_choices() { return category_choices(); }
  static std::string format_size(std::uint64_t size) { return upload::format_size(size); }

  // Adds one path as the file button and the drop do; false when it was
  // listed already.
  bool add_video_file(const std::string& path);
  // The drop's rule: the video files among the paths, or the message.
  bool take_dropped_files(const std::vector<std::string>& paths);

  const std::vector<std::string>& video_files() const { return video_files_; }
  const std::string& cover_path() const { return cover_path_; }
  wxDataViewListCtrl* file_list() const { return file_list_; }
  wxTextCtrl* title_ctrl() const { return title_; }
  wxStaticText* title_counter() const { return counter_; }
  wxChoice* category_choice() const { return category_; }
  wxChoice* copyright_choice() const { return copyright_; }
  wxTextCtrl* source_ctrl() const { return source_; }
  wxTextCtrl* tag_ctrl() const { return tag_; }
  wxTextCtrl* desc_ctrl() const { return desc_; }
  wxTextCtrl* cover_ctrl() const { return cover_; }
  wxButton* move_up_button() const { return up_btn_; }
  wxButton* move_down_button() const { return down_btn_; }
  wxButton* predict_tid_button() const { return predict_tid_btn_; }
  wxButton* predict_tags_button() const { return predict_tags_btn_; }
  wxNotebook* notebook() const { return notebook_; }
  SubmissionsPage* status_page() const { return status_page_; }

 private:
  wxWindow* build_form_page(wxWindow* parent);
  void _init_status_page();
  void redraw_file_list();
  std::vector<std::string> category_entries() const;
  void message(const std::string& text, const std::string& title, ui::BoxKind kind);

  UploadContext ctx_;
  std::vector<std::string> video_files_;
  std::string cover_path_;

  wxNotebook* notebook_ = nullptr;
  SubmissionsPage* status_page_ = nullptr;
  wxDataViewListCtrl* file_list_ = nullptr;
  wxButton* up_btn_ = nullptr;
  wxButton* down_btn_ = nullptr;
  wxTextCtrl* title_ = nullptr;
  wxStaticText* counter_ = nullptr;
  wxChoice* category_ = nullptr;
  wxButton* predict_tid_btn_ = nullptr;
  wxChoice* copyright_ = nullptr;
  wxTextCtrl* source_ = nullptr;
  wxTextCtrl* tag_ = nullptr;
  wxButton* predict_tags_btn_ = nullptr;
  wxTextCtrl* desc_ = nullptr;
  wxTextCtrl* cover_ = nullptr;
};

}  // namespace vorlent::upload
