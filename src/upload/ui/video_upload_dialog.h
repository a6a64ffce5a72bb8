#pragma once
// The upload form: files, title, category, copyright and source, tags,
// description and cover on its first page, the own submissions on its
// second. "开始上传" checks it first and ends it with OK only when every
// check passes, so a failed check keeps everything the user typed.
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

  // The checked record; nullopt after the first failed check's box, with
  // the focus on the control that mends it.
  std::optional<UploadRecord> get_upload_data();
  // The record the form ended with; nullopt unless "开始上传" ended it.
  const std::optional<UploadRecord>& accepted_record() const { return accepted_; }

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
  void on_start_upload();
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
  wxButton* cover_button() const { return cover_btn_; }
  wxButton* start_button() const { return start_btn_; }
  // Where the user mends what a check found.
  wxWindow* control_of(FormField field) const;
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
  std::optional<UploadRecord> accepted_;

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
  wxButton* cover_btn_ = nullptr;
  wxButton* start_btn_ = nullptr;
};

}  // namespace vorlent::upload
