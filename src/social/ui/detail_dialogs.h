/*
 * Implements the dialog port for the social feature: callers ask through DetailDialogsPort and get
 * optionals back, while the feature refocuses its list and opens links and the shell supplies the
 * message boxes.
 */
#pragma once
// The social feature's side of the dialogs the list sources borrow.
#include "app/shell/ports/detail_dialogs_port.h"
#include "social/ui/social_feature.h"

namespace vorlent::app {

class SocialFeature::DetailDialogs : public DetailDialogsPort {
 public:
  DetailDialogs(SocialFeature& feature, Shell& shell) : feature_(feature), shell_(shell) {}
  std::optional<FolderForm> ask_folder_form(wxWindow* parent, const std::string& title,
                                            const std::string& default_name, bool show_description,
                                            const std::string& default_description) override;
  std::optional<service::Json> choose_bangumi_episode(wxWindow* parent, const std::string& title,
                                                      const service::Json& episodes,
                                                      const service::Json& season) override;
  void show_opus_detail(wxWindow* parent, const std::string& author, const std::string& text,
                        const service::Json& pics) override;

 private:
  // Both members are references held without ownership, so the feature and the shell must outlive
  // this object.
  SocialFeature& feature_;
  Shell& shell_;
};

}  // namespace vorlent::app
