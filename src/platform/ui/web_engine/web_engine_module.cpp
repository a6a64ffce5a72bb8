// The web engine module: wx's web view, and through it WebKitGTK, linked here
// alone. The program opens this file on its first web view
// (platform/ui/web_pane_linux.cpp).
#include <wx/webview.h>

#include <memory>

#include "platform/ui/web_engine_stamp.h"
#include "platform/ui/web_pane.h"

namespace {

using vorlent::platform::WebEngine;
using vorlent::platform::WebPane;
using vorlent::platform::WebPaneEvents;

class WxWebPane final : public WebPane {
 public:
  WxWebPane(wxWebView* view, WebPaneEvents events) : view_(view) {
    // The view outlives this object until its parent destroys it; whoever
    // gave the handlers is gone by then, so they fall silent with the pane.
    auto alive = alive_;
    if (events.loaded)
      view_->Bind(wxEVT_WEBVIEW_LOADED, [alive, f = std::move(events.loaded)](wxWebViewEvent& e) {
        if (*alive) f(e.GetURL());
      });
    if (events.title_changed)
      view_->Bind(wxEVT_WEBVIEW_TITLE_CHANGED,
                  [alive, f = std::move(events.title_changed)](wxWebViewEvent& e) {
                    if (*alive) f(e.GetString());
                  });
  }
  ~WxWebPane() override { *alive_ = false; }
  wxWindow* window() override { return view_; }
  void load_url(const wxString& url) override { view_->LoadURL(url); }
  void run_script(const wxString& script) override { view_->RunScript(script); }
  wxString current_url() const override { return view_->GetCurrentURL(); }
  wxString current_title() const override { return view_->GetCurrentTitle(); }

 private:
  wxWebView* view_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

bool available() { return wxWebView::IsBackendAvailable(wxWebViewBackendDefault); }

WebPane* create(wxWindow* parent, WebPaneEvents events) {
  if (!available()) return nullptr;
  wxWebView* view = wxWebView::New(parent, wxID_ANY);
  if (!view) return nullptr;
  return new WxWebPane(view, std::move(events));
}

const WebEngine kEngine{VORLENT_WEB_ENGINE_STAMP, &available, &create};

}  // namespace

extern "C" __attribute__((visibility("default"))) const WebEngine* vorlent_web_engine() {
  return &kEngine;
}
