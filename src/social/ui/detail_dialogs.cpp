/*
 * Runs three modal dialogs and hands plain values back to the caller. Each method builds its
 * dialog on the stack inside an inner block, lets it be destroyed at the end of that block, and
 * then asks the feature to refocus its list. The two methods that return something copy the answer
 * out after an OK; a cancelled dialog yields an empty optional.
 */
#include "social/ui/detail_dialogs.h"

#include "social/ui/bangumi_episode_dialog.h"
#include "social/ui/favorite_folder_create_dialog.h"
#include "social/ui/opus_detail_dialog.h"

namespace vorlent::app {

std::optional<FolderForm> SocialFeature::DetailDialogs::ask_folder_form(wxWindow* parent, const std::string& title,
                                                                         const std::string& default_name,
                                                                         bool show_description,
                                                                         const std::string& default_description) {
  std::optional<FolderForm> out;
  {
    social::FavoriteFolderCreateDialog form(parent, shell_.dialogs, title, default_name, show_description,
                                            default_description);
    // An OK with an empty name is treated as a cancel, so a returned form has a non-empty folder
    // name.
    if (form.ShowModal() == wxID_OK && !form.folder_name.empty())
      out = FolderForm{form.folder_name, form.description};
  }
  // Runs once the block above has destroyed the dialog, after a cancel as well as after an OK.
  feature_.refocus_list();
  return out;
}

std::optional<service::Json> SocialFeature::DetailDialogs::choose_bangumi_episode(wxWindow* parent,
                                                                                 const std::string& title,
                                                                                 const service::Json& episodes,
                                                                                 const service::Json& season) {
  std::optional<service::Json> out;
  {
    social::BangumiEpisodeDialog dialog(parent, title, episodes, season);
    if (dialog.ShowModal() == wxID_OK) out = dialog.selected_episode;
  }
  feature_.refocus_list();
  return out;
}

void SocialFeature::DetailDialogs::show_opus_detail(wxWindow* parent, const std::string& author,
                                                    const std::string& text, const service::Json& pics) {
  {
    // A local pointer lets the link callback capture the feature itself and not this object.
    SocialFeature* f = &feature_;
    social::OpusDetailDialog dialog(parent, author, text, pics, [f](const std::string& url) { f->open_url(url); },
                                    shell_.dialogs);
    dialog.ShowModal();
  }
  feature_.refocus_list();
}

}  // namespace vorlent::app
