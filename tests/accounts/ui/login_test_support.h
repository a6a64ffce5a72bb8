#pragma once
// Shared pieces of the login window tests: recorded message boxes that
// answer as told, modal dialogs driven from inside their own loop, and a
// fake passport whose nav reply follows the cookies it receives.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <gdk/gdkkeysyms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/ui/login_dialog_support.h"
#include "platform/screen_reader.h"
#include "platform/tolk_reader.h"
#include "service/bili_api.h"
#include "support/fake_service.h"
#include "support/gui_keys.h"
#include "support/recorded_speech.h"
#include "ui/dialogs.h"
#include "ui/text.h"

namespace vorlent::testing {

struct AnsweringDialogs : ui::Dialogs {
  struct Box {
    std::string text, title;
    ui::BoxKind kind;
  };
  std::vector<Box> boxes;
  std::vector<std::string> questions;
  bool answer_yes = true;
  void message(wxWindow*, const wxString& text, const wxString& title, ui::BoxKind kind) override {
    boxes.push_back({ui::to_utf8(text), ui::to_utf8(title), kind});
  }
  bool ask_yes_no(wxWindow*, const wxString& text, const wxString& title) override {
    questions.push_back(ui::to_utf8(title) + "|" + ui::to_utf8(text));
    return answer_yes;
  }
  bool has_box(const std::string& text, const std::string& title) const {
    for (const auto& b : boxes)
      if (b.text == text && b.title == title) return true;
    return false;
  }
};

// Runs `script` inside the loop of the next modal dialog that starts (the
// test code that opened it is blocked in ShowModal meanwhile).
class ModalScript : public wxModalDialogHook {
 public:
  ModalScript() { Register(); }
  ~ModalScript() override { Unregister(); }
  // Scripts run in the order of the dialogs that open; a dialog without a
  // script is cancelled at once.
  std::vector<std::function<void(wxDialog*)>> scripts;
  std::vector<std::string> titles;

 protected:
  int Enter(wxDialog* dialog) override {
    titles.push_back(ui::to_utf8(dialog->GetTitle()));
    std::function<void(wxDialog*)> script;
    if (!scripts.empty()) {
      script = std::move(scripts.front());
      scripts.erase(scripts.begin());
    }
    wxTheApp->CallAfter([dialog, script] {
      if (script)
        script(dialog);
      else
        dialog->EndModal(wxID_CANCEL);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

inline const char* kPassport = "passport.bilibili.com";

// What the screen reader was asked to say.
struct SpokenLines : SaidLines {
  bool said(const std::string& text, bool interrupt) {
    std::lock_guard lock(mu);
    for (const auto& l : lines)
      if (l.text == text && l.interrupt == interrupt) return true;
    return false;
  }
};

// Speech for the tests: recorded, never sent to a speech service.
inline std::shared_ptr<SpokenLines> record_speech() {
  static auto lines = std::make_shared<SpokenLines>();
  platform::set_screen_reader_factory([] { return std::make_unique<SpeechRecorder>(lines); });
  platform::cleanup_tolk();
  platform::initialize_tolk();
  return lines;
}

// The nav reply logs in exactly the cookie values of `logins` (SESSDATA ->
// mid, uname); anything else is -101.
struct AccountDirectory {
  struct Account {
    std::string sessdata;
    std::int64_t mid;
    std::string uname;
  };
  std::vector<Account> logins;
  // A SESSDATA the service answers with isLogin false and code 0.
  std::string logged_out_sessdata = "logged-out";
  // Every reply carries the WBI keys of the known-answer example, as the
  // real one does.
  void serve(FakeService& fake) {
    nlohmann::json wbi = sample_json("api.bilibili.com/x/web-interface/nav.wbi.json")["data"]["wbi_img"];
    fake.on("GET", "api.bilibili.com", "/x/web-interface/nav", [this, wbi](const LoggedRequest& r) {
      auto it = r.cookies.find("SESSDATA");
      if (it != r.cookies.end() && it->second == logged_out_sessdata)
        return Reply::envelope(0, {{"isLogin", false}, {"wbi_img", wbi}});
      for (const auto& a : logins)
        if (it != r.cookies.end() && it->second == a.sessdata)
          return Reply::envelope(0, {{"isLogin", true}, {"mid", a.mid}, {"uname", a.uname}, {"wbi_img", wbi}});
      return Reply::envelope(-101, {{"isLogin", false}, {"wbi_img", wbi}}, "账号未登录");
    });
  }
};

inline std::shared_ptr<service::BiliClient> test_client(FakeService& fake, FakeRuntime& rt) {
  return std::make_shared<service::BiliClient>(std::nullopt, 1, 0.5, rt.runtime(), fake.config());
}

// What a solved captcha hands over in the tests of its openers.
inline service::Json solved_answer(const std::string& challenge, const std::string& token) {
  return {{"validate", "val-1"}, {"seccode", "val-1|jordan"}, {"challenge", challenge}, {"token", token}};
}

// A fresh RSA public key for the fake passport's login key (the logins
// encrypt the password with it; these tests do not decrypt).
inline std::string test_public_pem() {
  static std::string pem = [] {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return out;
  }();
  return pem;
}

}  // namespace vorlent::testing
