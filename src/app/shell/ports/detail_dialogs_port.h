#pragma once
// The small dialogs the list sources borrow from the social feature: the
// folder name form, the episode chooser and the picture-post viewer.
#include <optional>
#include <string>

#include "service/json.h"

class wxWindow;

namespace vorlent::app {

struct FolderForm {
  std::string folder_name;  // trimmed, never empty
  std::string description;  // trimmed; empty without the description field
};

class DetailDialogsPort {
 public:
  virtual ~DetailDialogsPort() = default;
  // The folder name form; nothing when cancelled.
  virtual std::optional<FolderForm> ask_folder_form(wxWindow* parent, const std::string& title,
                                                    const std::string& default_name, bool show_description,
                                                    const std::string& default_description) = 0;
  // The episode chooser. Nothing when cancelled; a null record for OK
  // without a chosen row.
  virtual std::optional<service::Json> choose_bangumi_episode(wxWindow* parent, const std::string& title,
                                                              const service::Json& episodes,
                                                              const service::Json& season) = 0;
  // The picture-post viewer, shown modally.
  virtual void show_opus_detail(wxWindow* parent, const std::string& author, const std::string& text,
                                const service::Json& pics) = 0;
};

}  // namespace vorlent::app
