#pragma once
// The real main window against the fake service, with recorded message
// boxes and a clock the test sets.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <wx/statusbr.h>

#include <atomic>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/navigation_feature.h"
#include "playback/ui/playback_feature.h"
#include "support/gui_keys.h"
#include "app/main_window.h"
#include "lists/ui/home_feed.h"
#include "lists/ui/lists_feature.h"
#include "lists/ui/search.h"
#include "service/bili_api.h"
#include "ui/text.h"
#include "platform/tolk_reader.h"
#include "platform/ui/accessible_name.h"
#include "support/fake_service.h"

namespace vorlent::testing {

using app::u8;
using service::Json;

inline const char* kWebFeed = "/x/web-interface/wbi/index/top/feed/rcmd";
inline const char* kAppFeed = "/x/v2/feed/index";

struct RecordingDialogs : app::Dialogs {
  std::vector<std::pair<std::string, std::string>> boxes;
  // What a text entry answers (nothing: cancelled).
  std::optional<wxString> text_answer;
  std::optional<wxString> ask_text(wxWindow*, const wxString& prompt, const wxString& title,
                                   const wxString&) override {
    boxes.emplace_back(app::to_utf8(prompt), app::to_utf8(title));
    return text_answer;
  }
  void message(wxWindow*, const wxString& text, const wxString& title, app::BoxKind) override {
    boxes.emplace_back(app::to_utf8(text), app::to_utf8(title));
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    boxes.emplace_back(app::to_utf8(text), app::to_utf8(title));
    return false;
  }
};

// One web-feed card; `pubdate` 0 with no ctime is a card the feed drops.
inline Json web_card(std::int64_t id, const std::string& title, std::int64_t pubdate = 1715946937,
                     Json duration = 185) {
  std::string bvid = "BV1feed" + std::to_string(id);
  return {{"goto", "av"},       {"id", id},
          {"bvid", bvid},       {"uri", "https://www.bilibili.com/video/" + bvid},
          {"title", title},     {"pubdate", pubdate},
          {"duration", duration}, {"owner", {{"mid", 7}, {"name", "UP" + std::to_string(id)}}}};
}

// Three cards per batch (ids batch*10+1..3) and one dropped card.
inline Json web_batch(int batch, const std::string& tag = "") {
  Json items = Json::array();
  for (int i = 1; i <= 3; ++i)
    items.push_back(web_card(batch * 10 + i, tag + "第" + std::to_string(batch) + "批" + std::to_string(i)));
  items.push_back(web_card(batch * 10 + 9, "无日期", 0));
  return {{"code", 0}, {"message", "0"}, {"data", {{"item", items}}}};
}

struct ListWindow : ::testing::Test {
  FakeService fake;
  FakeRuntime rt;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  app::MainFrame* frame = nullptr;
  double now = 1000;
  // Pages the playback would open in the browser; none is ever opened.
  std::vector<std::string> browser_urls;

  static void SetUpTestSuite() {
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
    platform::cleanup_tolk();
  }

  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(settings::data_folder(), ec);
    fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.error.json"));
  }

  // Batch n of the web feed answers web_batch(n), after `delay_for(n)`.
  void serve_web_batches(std::function<int(int)> delay_ms = nullptr) {
    fake.on("GET", "api.bilibili.com", kWebFeed, [delay_ms](const LoggedRequest& r) {
      int batch = std::stoi(r.param("fresh_idx"));
      Reply reply = Reply::json(web_batch(batch));
      if (delay_ms) reply.delay = std::chrono::milliseconds(delay_ms(batch));
      return reply;
    });
  }

  app::MainFrame* open(bool load_home = true) {
    app::MainFrame::Options o;
    auto config = fake.config();
    auto runtime = rt.runtime();
    o.make_client = [config, runtime] {
      return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, runtime, config);
    };
    o.dialogs = dialogs;
    o.load_home = load_home;
    frame = app::create_main_window(o);
    if (frame) {
      shell().clock.now_seconds = [this] { return now; };
      auto& launchers = frame->playback().launchers;
      launchers.open_browser = [this](const std::string& url) { browser_urls.push_back(url); };
      launchers.start_process = [](const std::vector<std::string>&) {
        return std::optional<std::string>("no external programs in tests");
      };
      frame->Show();
      pump(150);
      give_toplevel_focus();
    }
    return frame;
  }

  // Xvfb has no window manager to give the window the keyboard focus; GTK's
  // tree view moves its cursor only in a focused window. (A session with
  // Orca gives the real X focus instead.)
  virtual void give_toplevel_focus() {
    give_keyboard_focus(frame);
  }

  void TearDown() override {
    if (frame) {
      frame->Close(true);
      pump(100);
    }
  }

  // A logged-in account (mid 293793435 in the nav sample).
  void log_in() {
    fake.get("/x/web-interface/nav", Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
    shell().client->set_cookies_from_dict({{"SESSDATA", "sess"}, {"bili_jct", "jct42"}});
  }

  app::Shell& shell() { return frame->shell(); }
  app::NavigationFeature& nav() { return frame->navigation(); }
  std::string status() { return app::to_utf8(shell().status->GetStatusText()); }
  std::string cell(int row, int col) { return app::to_utf8(shell().list->text(row, col)); }
  // What a screen reader reads the list by.
  std::string list_name() { return app::to_utf8(platform::accessible_name(shell().list->control())); }
  std::vector<std::string> column_titles() {
    std::vector<std::string> out;
    for (int c = 0; c < shell().list->column_count(); ++c)
      out.push_back(app::to_utf8(shell().list->column_title(c)));
    return out;
  }
  bool wait_rows(size_t n, int ms = 5000) {
    return pump_until([&] { return shell().results.size() == n && !shell().loading; }, ms);
  }
  // Puts the cursor on a row with the list focused, as the user would.
  // The move itself never counts as a pause on the last row.
  void put_cursor(int row) {
    shell().last_focus_time = now;
    shell().list->set_focus();
    shell().list->focus_row(row);
    shell().list->select(row);
    pump(50);
  }
  // Down on the last row after a pause long enough for any load-more rule.
  void down_on_last_row() {
    now += 10;
    put_cursor(shell().list->row_count() - 1);
    now += 10;
    key(GDK_KEY_Down);
  }
  void key(unsigned keyval, int mods = kNone) {
    press_key(frame, keyval, mods);
    pump(60);
  }
  std::string key_output(unsigned keyval, int mods = kNone) {
    ::testing::internal::CaptureStdout();
    key(keyval, mods);
    return ::testing::internal::GetCapturedStdout();
  }
  // Shows rows in a mode without a service call, as a list source would.
  void show_rows(const std::string& mode, const std::vector<Json>& rows, Json mode_data = Json::object()) {
    auto& s = shell();
    s.invalidate_list_loads();
    s.list->clear();
    s.results.clear();
    for (const auto& r : rows) {
      s.results.push_back(r);
      s.list->append_row({u8(service::text_at(r, "title"))});
    }
    s.mode = mode;
    s.mode_data = std::move(mode_data);
  }
};

}  // namespace vorlent::testing
