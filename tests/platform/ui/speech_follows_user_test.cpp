// The program's speech follows the user: a key in any window cuts it,
// whichever mode takes it; the speech layer is told which window comes to
// the front and which goes, and that a window's message box says its result.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>

#include <mutex>
#include <vector>

#include "fix_window.h"
#include "platform/tolk_reader.h"
#include "platform/ui/menu_bar_mode.h"
#include "platform/ui/message_box.h"
#include "support/recorded_speech.h"

namespace vorlent::testing {
namespace {

struct Followed {
  std::mutex mu;
  int keys = 0;
  std::vector<platform::SpeechSource> fronts, gone, elsewhere;
};

class FollowingBackend : public SpeechOnlyBackend {
 public:
  explicit FollowingBackend(std::shared_ptr<Followed> f) : f_(std::move(f)) {}
  bool speak(const std::string&, bool) override { return true; }
  void key_pressed() override {
    std::lock_guard lock(f_->mu);
    ++f_->keys;
  }
  void window_changed(platform::SpeechSource active) override {
    std::lock_guard lock(f_->mu);
    f_->fronts.push_back(active);
  }
  void window_closed(platform::SpeechSource source) override {
    std::lock_guard lock(f_->mu);
    f_->gone.push_back(source);
  }
  void result_elsewhere(platform::SpeechSource source) override {
    std::lock_guard lock(f_->mu);
    f_->elsewhere.push_back(source);
  }

 private:
  std::shared_ptr<Followed> f_;
};

struct SpeechFollowsUser : FixWindow {
  std::shared_ptr<Followed> followed = std::make_shared<Followed>();
  void SetUp() override {
    FixWindow::SetUp();
    platform::cleanup_tolk();
    auto f = followed;
    platform::set_screen_reader_factory([f] { return std::make_unique<FollowingBackend>(f); });
    platform::get_tolk();
  }
  void TearDown() override {
    FixWindow::TearDown();
    platform::cleanup_tolk();
    platform::set_screen_reader_factory([] { return std::unique_ptr<platform::ScreenReaderBackend>(); });
  }
  static platform::SpeechSource source(wxWindow* w) {
    return reinterpret_cast<platform::SpeechSource>(w->GetHandle());
  }
  int keys() {
    std::lock_guard lock(followed->mu);
    return followed->keys;
  }
  bool seen(const std::vector<platform::SpeechSource>& list, platform::SpeechSource s) {
    std::lock_guard lock(followed->mu);
    return std::find(list.begin(), list.end(), s) != list.end();
  }
};

// Each key pressed reaches the speech before the window's own handler.
TEST_F(SpeechFollowsUser, EveryKeyCutsTheSpeechBeforeTheWindowAnswersIt) {
  auto* button = add(new wxButton(panel, wxID_ANY, "OK"));
  int keys_when_handled = -1;
  button->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) {
    keys_when_handled = keys();
    e.Skip();
  });
  ASSERT_TRUE(show());
  button->SetFocus();
  ASSERT_TRUE(wait_focus_on(button));
  const int before = keys();
  press(GDK_KEY_a);
  press(GDK_KEY_Down);
  EXPECT_EQ(keys(), before + 2);
  EXPECT_EQ(keys_when_handled, before + 2);
}

// The menu bar's mode takes every key while it is on; each still cuts the
// speech, before the mode acts on it.
TEST_F(SpeechFollowsUser, EveryKeyInTheMenuBarCutsTheSpeech) {
  auto* bar = new wxMenuBar;
  for (const char* title : {"账号(&A)", "内容(&C)", "设置(&S)"}) {
    auto* menu = new wxMenu;
    menu->Append(wxID_ANY, wxString::FromUTF8("一项"));
    bar->Append(menu, wxString::FromUTF8(title));
  }
  frame->SetMenuBar(bar);
  auto* button = add(new wxButton(panel, wxID_ANY, "rows"));
  ASSERT_TRUE(show());
  button->SetFocus();
  ASSERT_TRUE(wait_focus_on(button));
  int before = keys();
  tap_alt(frame);
  ASSERT_TRUE(pump_until([] { return platform::menu_bar_mode_active(); }));
  EXPECT_EQ(keys(), before + 1) << "Alt";
  const struct {
    const char* name;
    unsigned key;
  } held[] = {{"Right", GDK_KEY_Right}, {"Left", GDK_KEY_Left}, {"End", GDK_KEY_End},
              {"Home", GDK_KEY_Home},   {"a letter of no menu", GDK_KEY_x}, {"Esc", GDK_KEY_Escape}};
  for (const auto& k : held) {
    before = keys();
    press(k.key);
    EXPECT_EQ(keys(), before + 1) << k.name;
  }
  EXPECT_FALSE(platform::menu_bar_mode_active());
}

// A bare modifier (Shift alone, as at the start of Shift+Tab) is a key the
// user pressed to the speech and to the focus alike: it cuts the speech,
// and the focus a disabled button handed on stays where the user heard it.
TEST_F(SpeechFollowsUser, ABareModifierIsAKeyToTheSpeechAndToTheFocus) {
  wxButton* work = nullptr;
  wxTextCtrl* field = nullptr;
  ASSERT_TRUE(press_a_button_that_disables_itself(work, field));
  const int before = keys();
  key_down(frame, GDK_KEY_Shift_L);
  key_up(frame, GDK_KEY_Shift_L, kShift);
  EXPECT_EQ(keys(), before + 1);
  work->Enable();
  // Once what enabling it queued has run.
  bool queued_done = false;
  g_idle_add_full(G_PRIORITY_LOW, +[](gpointer done) -> gboolean {
    *static_cast<bool*>(done) = true;
    return G_SOURCE_REMOVE;
  }, &queued_done, nullptr);
  ASSERT_TRUE(pump_until([&] { return queued_done; }));
  EXPECT_TRUE(wait_focus_on(field)) << "the focus went back to the button";
}

// A second window at the front tells which window the user is in; the one
// that goes is told gone.
TEST_F(SpeechFollowsUser, TheWindowInFrontAndTheWindowGoneAreTold) {
  ASSERT_TRUE(show());
  ASSERT_TRUE(pump_until([&] { return seen(followed->fronts, source(frame)); })) << "the first frame in front";
  auto* second = new wxFrame(nullptr, wxID_ANY, "second", wxDefaultPosition, wxSize(200, 200));
  second->Show();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(static_cast<GtkWidget*>(second->GetHandle())); }));
  give_keyboard_focus(second);
  EXPECT_TRUE(pump_until([&] { return seen(followed->fronts, source(second)); }));
  const auto gone = source(second);
  second->Hide();
  EXPECT_TRUE(pump_until([&] { return seen(followed->gone, gone); }));
  EXPECT_FALSE(seen(followed->gone, source(frame)));
}

// A message box is its window's result: the window is told so as the box
// shows, and the box's own activation says nothing of any other window.
TEST_F(SpeechFollowsUser, AMessageBoxSaysItsWindowsResult) {
  ASSERT_TRUE(show());
  ASSERT_TRUE(pump_until([&] { return seen(followed->fronts, source(frame)); })) << "the frame in front";
  // The box, once it shows, is closed after the window was told.
  struct Closer : wxModalDialogHook {
    SpeechFollowsUser& t;
    platform::SpeechSource owner;
    bool told_while_shown = false;
    Closer(SpeechFollowsUser& fixture, platform::SpeechSource o) : t(fixture), owner(o) { Register(); }
    ~Closer() override { Unregister(); }
    int Enter(wxDialog* dialog) override {
      wxTheApp->CallAfter([this, dialog] {
        auto box = [dialog] { return static_cast<GtkWidget*>(dialog->GetHandle()); };
        EXPECT_TRUE(pump_until([&] { return box() && gtk_widget_get_mapped(box()); })) << "the box never showed";
        told_while_shown = pump_until([&] { return t.seen(t.followed->elsewhere, owner); });
        if (box()) gtk_dialog_response(GTK_DIALOG(box()), GTK_RESPONSE_CANCEL);
      });
      return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
  } closer(*this, source(frame));
  platform::show_message_box(frame, "下载完成！", "成功", wxOK | wxICON_INFORMATION);
  EXPECT_TRUE(closer.told_while_shown);
  std::lock_guard lock(followed->mu);
  EXPECT_EQ(followed->elsewhere, std::vector<platform::SpeechSource>{source(frame)});
}

}  // namespace
}  // namespace vorlent::testing
