#pragma once
// The upload windows, built for real under Xvfb against the fake service,
// with recorded boxes, file choices, speech and browser.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/bili_api.h"
#include "support/fake_service.h"
#include "support/fake_upload.h"
#include "support/gui_keys.h"
#include "support/temp_folder.h"
#include "ui/text.h"
#include "upload/ui/upload_context.h"

namespace vorlent::testing {

struct Box {
  std::string text, title;
  wxWindow* parent;
  ui::BoxKind kind;
};

struct UploadDialogs : ui::Dialogs {
  std::vector<Box> boxes;
  std::vector<Box> questions;
  std::deque<bool> answers;  // yes/no answers, in order; no when empty
  std::vector<wxString> files_answer;
  std::optional<wxString> file_answer;
  void message(wxWindow* parent, const wxString& text, const wxString& title, ui::BoxKind kind) override {
    boxes.push_back({ui::to_utf8(text), ui::to_utf8(title), parent, kind});
  }
  bool ask_yes_no(wxWindow* parent, const wxString& text, const wxString& title) override {
    questions.push_back({ui::to_utf8(text), ui::to_utf8(title), parent, ui::BoxKind::Information});
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<wxString> pick_existing_files(wxWindow*, const wxString&, const wxString&) override {
    return files_answer;
  }
  std::optional<wxString> pick_existing_file(wxWindow*, const wxString&, const wxString&) override {
    return file_answer;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
  }
};

struct UploadWindow : ::testing::Test {
  FakeService fake;
  FakeRuntime rt;
  FakeUpload up{fake, 10 * 1048576};
  std::shared_ptr<service::BiliClient> client;
  std::shared_ptr<UploadDialogs> dialogs = std::make_shared<UploadDialogs>();
  std::shared_ptr<ui::UiGate> gate = ui::UiGate::create();
  std::vector<std::string> browser;
  std::vector<std::string> spoken;
  // The files a test picks; each window of a test has a folder of its own.
  TempFolder folder{"upui"};
  std::filesystem::path dir = folder.path();
  // Stands for the main window: boxes without an owner are queued on it.
  wxFrame* app_window = nullptr;

  // A second window inside one test shares the first one's home.
  bool nested = false;
  // Lets a test build a second fixture of its own.
  void TestBody() override {}

  void SetUp() override {
    std::error_code ec;
    if (!nested) std::filesystem::remove_all(std::filesystem::path(getenv("HOME")) / ".bilibili", ec);
    client = std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), fake.config());
    client->set_cookies_from_dict({{"SESSDATA", "sess-secret"}, {"bili_jct", "jct-secret"}});
    app_window = new wxFrame(nullptr, wxID_ANY, "app");
  }
  void TearDown() override {
    app_window->Destroy();
    pump(50);
  }
  upload::UploadContext context() {
    upload::UploadContext c;
    c.client = client;
    c.dialogs = dialogs;
    c.gate = gate;
    c.open_browser = [this](const std::string& url) { browser.push_back(url); };
    c.speak = [this](const std::string& text) { spoken.push_back(text); };
    c.app_post = ui::window_post(app_window, gate);
    return c;
  }
  std::string file(const std::string& name, size_t size = 100) {
    auto p = dir / name;
    std::ofstream out(p, std::ios::binary);
    out << std::string(size, 'v');
    return p.string();
  }
  // Xvfb has no window manager to give a window the keyboard focus.
  static void focus_toplevel(wxTopLevelWindow* w) {
    give_keyboard_focus(w);
  }
  static void click(wxButton* b) {
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->ProcessWindowEvent(e);
  }
  bool has_box(const std::string& text) const {
    for (const auto& b : dialogs->boxes)
      if (b.text == text) return true;
    return false;
  }
};

}  // namespace vorlent::testing
