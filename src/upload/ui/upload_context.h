#pragma once
// What the upload windows share with the main window: the client, the
// boxes, the closing gate, the browser and speech.
#include <functional>
#include <memory>
#include <string>

#include "ui/background.h"
#include "ui/dialogs.h"
#include "ui/ui_gate.h"

namespace vorlent::service {
class BiliClient;
}

namespace vorlent::upload {

struct UploadContext {
  std::shared_ptr<service::BiliClient> client;
  std::shared_ptr<ui::Dialogs> dialogs;
  std::shared_ptr<ui::UiGate> gate;
  // Opens a page in the system browser.
  std::function<void(const std::string& url)> open_browser;
  // Takes the progress window's spoken steps in place of the program's
  // speech (tests); GUI thread.
  std::function<void(const std::string& text)> speak;
  // Queues a call on the main window: boxes that outlive an upload window.
  ui::WindowPost app_post;
};

}  // namespace vorlent::upload
