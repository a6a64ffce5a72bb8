// The QR-code login dialog under Xvfb against the fake passport.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <wx/clipbrd.h>
#include <wx/button.h>
#include <wx/dataobj.h>
#include <wx/statbmp.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/ui/qr_login_dialog.h"
#include "login_test_support.h"
#include "support/temp_folder.h"

using namespace vorlent;
using namespace vorlent::testing;
using accounts::QRLoginDialog;

namespace {

// Tests the dialog that shows a login code and polls the passport until a phone confirms it. A
// test scripts the generate and poll replies, opens the dialog, then calls poll_status() or leaves
// the polling to the dialog's timer, and waits for the status, the polling flag or the return
// code. The generate reply must be scripted before the dialog is made, since it fetches a code
// without being asked. Speech is recorded in one list for the whole suite, so a test that counts
// lines first notes how long the list already is.
const char* kGenerate = "/x/passport-login/web/qrcode/generate";
const char* kPoll = "/x/passport-login/web/qrcode/poll";
const std::string kSampleDir = "passport.bilibili.com/x/passport-login/web/qrcode/";

// The sample's Set-Cookie lines, with expiry dates moved into the future
// (the sample's have passed, and an expired cookie never reaches the jar).
Reply confirmed_poll() {
  Reply r = Reply::sample(kSampleDir + "poll.json");
  std::istringstream in(sample_text(kSampleDir + "poll.headers.http"));
  std::string line;
  while (std::getline(in, line)) {
    // The prefix is 12 characters long, so substr(12) starts at the cookie's name. The comparison
    // is case-sensitive; other header lines are skipped.
    if (line.rfind("set-cookie: ", 0) != 0) continue;
    std::string value = line.substr(12);
    // getline splits at the line feed only, so a line ending in CRLF keeps its carriage return,
    // which would become part of the cookie's last attribute.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    auto at = value.find("2023");
    // Four characters replace four, so the rest of the date stays in place. A cookie without that
    // year is passed on unchanged.
    if (at != std::string::npos) value.replace(at, 4, "2099");
    r.with_cookie(value);
  }
  return r;
}

// The key is named by the test, so polled_keys() can tell which code a poll asked about.
Reply generated(const std::string& key) {
  return Reply::envelope(0, {{"url", "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key=" + key + "&from="},
                             {"qrcode_key", key}});
}

struct QrDialog : ::testing::Test {
  static void SetUpTestSuite() { speech = record_speech(); }
  static inline std::shared_ptr<SpokenLines> speech;
  FakeService fake;
  FakeRuntime rt;
  std::shared_ptr<service::BiliClient> client = test_client(fake, rt);
  std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
  // Deleted through Destroy(), by TearDown if not before. A test that destroys it itself must set
  // this to null, or TearDown would use a dead pointer.
  QRLoginDialog* dlg = nullptr;

  accounts::LoginDialogEnv env() {
    accounts::LoginDialogEnv e;
    e.dialogs = dialogs;
    return e;
  }
  void SetUp() override {
    fake.on("GET", "api.bilibili.com", "/x/web-interface/nav",
            Reply::sample("api.bilibili.com/x/web-interface/nav.json"));
  }
  void open() {
    // Stored before the wait, so TearDown still destroys the dialog when the code never appears. A
    // failing ASSERT leaves only this helper, not the test that called it.
    dlg = new QRLoginDialog(nullptr, client, env());
    dlg->Show();
    ASSERT_TRUE(pump_until([&] { return dlg->status() == "请使用手机客户端扫描二维码"; }, 20000)) << dlg->status();
  }
  void TearDown() override {
    if (dlg) dlg->Destroy();
    pump(50);
  }
  // How often `text` was said since line `from` of the record.
  static int times_said(const std::string& text, size_t from = 0) {
    // Speech can be added to the record while a test is counting, so the list is read under its
    // lock.
    std::lock_guard lock(speech->mu);
    int n = 0;
    for (size_t i = from; i < speech->lines.size(); ++i) n += speech->lines[i].text == text;
    return n;
  }
  // Meant as the from argument of times_said(), so that lines from earlier tests are not counted.
  static size_t said_so_far() {
    std::lock_guard lock(speech->mu);
    return speech->lines.size();
  }
  std::vector<std::string> polled_keys() {
    std::vector<std::string> out;
    // The keys keep the order of the logged requests: front() is the oldest poll and back() the
    // latest.
    for (const auto& r : fake.requests_to(kPoll)) out.push_back(r.param("qrcode_key"));
    return out;
  }
};

}  // namespace

TEST_F(QrDialog, PollRepliesSetTheStatusAndPolling) {
  struct Case {
    const char* name;
    Reply reply;
    std::string status;
    bool polling;
  } cases[] = {
      {"not scanned", Reply::sample(kSampleDir + "poll.86101.json"), "等待扫码...", true},
      {"scanned", Reply::sample(kSampleDir + "poll.86090.json"), "已扫码,请在手机上确认", true},
      {"other code", Reply::envelope(0, {{"code", 86999}, {"message", "奇怪"}}), "状态: 奇怪", true},
      {"expired", Reply::sample(kSampleDir + "poll.86038.json"), "二维码已失效,请刷新", false},
  };
  for (auto& c : cases) {
    fake.on("GET", kPassport, kGenerate, generated("key-1"));
    fake.on("GET", kPassport, kPoll, c.reply);
    open();
    EXPECT_TRUE(dlg->polling());
    EXPECT_EQ(static_cast<wxWindow*>(dlg->copy_button()), wxWindow::FindFocus()) << "focus starts on 复制二维码";
    // Polls at once instead of waiting for the timer's first tick.
    dlg->poll_status();
    EXPECT_TRUE(pump_until([&] { return dlg->status() == c.status; }, 20000)) << c.name << ": " << dlg->status();
    EXPECT_EQ(dlg->polling(), c.polling) << c.name;
    // Still 0 in all four cases: even an expired code leaves the dialog open, so that it can be
    // refreshed.
    EXPECT_EQ(dlg->GetReturnCode(), 0) << c.name;
    EXPECT_TRUE(speech->said(c.status, /*interrupt=*/false)) << c.name << " was not spoken politely";
    dlg->Destroy();
    dlg = nullptr;
    pump(30);
  }
}

TEST_F(QrDialog, ExpiredCodeRefreshesAndPollsTheNewKey) {
  // The first code is generated on opening, the second by the refresh.
  fake.on("GET", kPassport, kGenerate, std::vector<Reply>{generated("old-key"), generated("new-key")});
  fake.on("GET", kPassport, kPoll, Reply::sample(kSampleDir + "poll.86038.json"));
  open();
  dlg->poll_status();
  ASSERT_TRUE(pump_until([&] { return !dlg->polling(); }, 20000));
  // Changed before the refresh, or the first poll of the new key would be told that it has expired
  // and polling would stop again.
  fake.on("GET", kPassport, kPoll, Reply::sample(kSampleDir + "poll.86101.json"));
  dlg->on_refresh();
  ASSERT_TRUE(pump_until([&] { return dlg->polling() && dlg->qrcode_key() == std::string("new-key"); }, 20000));
  // The timer's own tick polls the new key (a slow first reply may have let
  // it poll the old one once more before).
  ASSERT_TRUE(pump_until(
      [&] {
        auto keys = polled_keys();
        return !keys.empty() && keys.back() == "new-key" && dlg->status() == "等待扫码...";
      },
      20000))
      << dlg->status();
  EXPECT_EQ(polled_keys().front(), "old-key");
}

TEST_F(QrDialog, FailedPollIsShownAndTheNextTickPollsAgain) {
  fake.on("GET", kPassport, kGenerate, generated("k"));
  // Atomic because the reply handler may run on another thread while the test changes the value.
  std::atomic<bool> failing{true};
  fake.on("GET", kPassport, kPoll, [&](const LoggedRequest&) {
    return failing ? Reply::status_only(502) : Reply::sample(kSampleDir + "poll.86090.json");
  });
  open();
  dlg->poll_status();
  ASSERT_TRUE(pump_until([&] { return dlg->status().rfind("轮询失败: ", 0) == 0; }, 20000)) << dlg->status();
  // A failed request is no reason to stop, unlike an expired code.
  EXPECT_TRUE(dlg->polling());
  // poll_status() is not called again, so the new status can only come from a tick of the dialog's
  // timer.
  failing = false;
  EXPECT_TRUE(pump_until([&] { return dlg->status() == "已扫码,请在手机上确认"; }, 20000)) << dlg->status();
}

TEST_F(QrDialog, ConfirmedLoginPutsTheCookiesInTheJarAndEndsWithOk) {
  fake.on("GET", kPassport, kGenerate, Reply::sample(kSampleDir + "generate.json"));
  // The delay keeps the first poll unanswered while the second one is started.
  fake.on("GET", kPassport, kPoll, confirmed_poll().after(std::chrono::milliseconds(150)));
  open();
  // Two polls on their way at once, both confirmed: the dialog ends once.
  dlg->poll_status();
  dlg->poll_status();
  ASSERT_TRUE(pump_until([&] { return dlg->GetReturnCode() == wxID_OK; }, 20000)) << dlg->status();
  // Leaves time for the second confirmation to arrive; it must not count as another success or
  // open another box.
  pump(400);
  EXPECT_EQ(dlg->successes(), 1);
  auto jar = client->get_cookies_dict();
  for (const char* name : {"SESSDATA", "bili_jct", "DedeUserID", "DedeUserID__ckMd5", "sid"})
    EXPECT_EQ(jar[name], "***") << name;
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0].title, "提示");
  // Only the end of the sentence is fixed here; what stands before it is left open.
  EXPECT_NE(dialogs->boxes[0].text.find(" 登录成功!"), std::string::npos);
  EXPECT_EQ(dlg->status(), dialogs->boxes[0].text);
  EXPECT_EQ(times_said(dlg->status()), 0) << "the box says it";
  EXPECT_FALSE(dlg->polling());
}

// Every tick sets the status its reply gives: a status that stays is said
// once, a change is said, and the same status after a change again.
TEST_F(QrDialog, AStatusThatStaysIsSaidOnce) {
  fake.on("GET", kPassport, kGenerate, generated("k"));
  // Waiting three times, then scanned, then waiting again: the waiting text must be said twice, at
  // the start and after the change, and the scanned text once.
  fake.on("GET", kPassport, kPoll,
          std::vector<Reply>{Reply::sample(kSampleDir + "poll.86101.json"), Reply::sample(kSampleDir + "poll.86101.json"),
                             Reply::sample(kSampleDir + "poll.86101.json"), Reply::sample(kSampleDir + "poll.86090.json"),
                             Reply::sample(kSampleDir + "poll.86101.json")});
  // Taken before the dialog opens, so that all it says is counted and nothing from earlier tests.
  const size_t from = said_so_far();
  open();
  // The dialog's own ticks, a second apart.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to(kPoll).size() >= 5 && dlg->status() == "等待扫码..."; }, 30000))
      << dlg->status();
  // What was said reaches the record a moment after the status is set.
  ASSERT_TRUE(pump_until([&] { return times_said("等待扫码...", from) >= 2; }));
  EXPECT_EQ(times_said("等待扫码...", from), 2);
  EXPECT_EQ(times_said("已扫码,请在手机上确认", from), 1);
}

// Checks the picture from outside: the image is written to a file, read by the zbarimg tool, and
// the decoded text compared with the address in the sample.
TEST_F(QrDialog, TheShownCodeScansToTheUrlExactly) {
  fake.on("GET", kPassport, kGenerate, Reply::sample(kSampleDir + "generate.json"));
  fake.on("GET", kPassport, kPoll, Reply::sample(kSampleDir + "poll.86101.json"));
  open();
  const std::string url = sample_json(kSampleDir + "generate.json")["data"]["url"];
  ASSERT_EQ(dlg->qr_url(), url);
  const TempFile png("qr", "code.png");
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // zbarimg opens it.
  std::ofstream(png.path(), std::ios::binary) << dlg->qr_image_data();
  // With --raw the tool prints the decoded text alone, without the name of the code type in front.
  std::string cmd = "zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << "zbarimg found no code";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, url);
  // The quiet zone: 4 modules of 10 px, white, on each side.
  wxImage img = dlg->qr_image()->GetBitmap().ConvertToImage();
  // Each module is 10 pixels wide, so the whole width must be a multiple of 10.
  EXPECT_EQ(img.GetWidth() % 10, 0);
  // 4 modules of 10 pixels make pixels 0 to 39 along the diagonal white, and pixel 40 the first
  // black one. In black and white, the red channel alone tells them apart.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(img.GetRed(i, i), 255);
  EXPECT_EQ(img.GetRed(40, 40), 0) << "a finder pattern starts after the quiet zone";
}

TEST_F(QrDialog, CopyPutsBitmapAndUrlOnTheClipboard) {
  // The delay leaves a time in which the dialog is shown but has no code yet.
  fake.on("GET", kPassport, kGenerate, generated("copy-key").after(std::chrono::milliseconds(300)));
  fake.on("GET", kPassport, kPoll, Reply::sample(kSampleDir + "poll.86101.json"));
  // Made by hand, because open() would wait until the code is there.
  dlg = new QRLoginDialog(nullptr, client, env());
  dlg->Show();
  ASSERT_TRUE(wxTheClipboard->Open());
  // The clipboard takes ownership of the data object. The text is a marker: if it survives,
  // copying without a code left the clipboard alone.
  wxTheClipboard->SetData(new wxTextDataObject("before"));
  wxTheClipboard->Close();
  dlg->on_copy_qr();  // no code yet: nothing happens
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject before;
  wxTheClipboard->GetData(before);
  wxTheClipboard->Close();
  EXPECT_EQ(before.GetText(), "before");

  ASSERT_TRUE(pump_until([&] { return !dlg->qr_image_data().empty(); }, 20000));
  press_key(dlg, GDK_KEY_Return);  // on the focused 复制二维码
  pump(100);
  ASSERT_TRUE(wxTheClipboard->Open());
  // One copy must offer both forms, the picture for programs that paste images and the address for
  // those that paste text.
  EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
  wxTextDataObject text;
  ASSERT_TRUE(wxTheClipboard->GetData(text));
  wxTheClipboard->Close();
  EXPECT_EQ(ui::to_utf8(text.GetText()), dlg->qr_url());
}

TEST_F(QrDialog, ClosingDuringAHeldPollLeavesNothingBehind) {
  fake.on("GET", kPassport, kGenerate, generated("held"));
  // With 600 ms of delay the poll is still unanswered when Escape arrives about 100 ms later.
  fake.on("GET", kPassport, kPoll, Reply::sample(kSampleDir + "poll.86090.json").after(std::chrono::milliseconds(600)));
  open();
  dlg->poll_status();
  pump(100);
  press_key(dlg, GDK_KEY_Escape);
  pump(50);
  EXPECT_EQ(dlg->GetReturnCode(), wxID_CANCEL);
  EXPECT_FALSE(dlg->polling());
  std::string shown = dlg->status();
  size_t polls = fake.count(kPoll);
  dlg->Destroy();
  dlg = nullptr;
  // Longer than both the held reply and the one second between ticks, so a late status or a timer
  // left running would show up here.
  pump(1500);
  EXPECT_EQ(fake.count(kPoll), polls) << "no poll after closing";
  EXPECT_TRUE(dialogs->boxes.empty());
  (void)shown;
}

TEST_F(QrDialog, ConfirmationArrivingAfterCloseIsDropped) {
  fake.on("GET", kPassport, kGenerate, generated("late"));
  fake.on("GET", kPassport, kPoll, confirmed_poll().after(std::chrono::milliseconds(500)));
  open();
  dlg->poll_status();
  // Lets the poll get under way before the dialog closes.
  pump(50);
  dlg->on_close();
  dlg->Destroy();
  dlg = nullptr;
  // The poll still ends and leaves the login's cookies in the client; the
  // closed dialog says nothing about it.
  ASSERT_TRUE(pump_until([&] { return client->get_cookies_dict()["SESSDATA"] == "***"; }, 20000));
  // The cookies may be in the jar before the dialog would react, so a late box gets some time to
  // appear.
  pump(200);
  EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(QrDialog, ReplyWithoutKeyStartsNoPolling) {
  // An address without a qrcode_key is not enough, since there would be nothing to poll for.
  fake.on("GET", kPassport, kGenerate, Reply::envelope(0, {{"url", "https://x/"}}));
  dlg = new QRLoginDialog(nullptr, client, env());
  dlg->Show();
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "生成二维码失败"; }, 20000)) << dlg->status();
  EXPECT_FALSE(dlg->polling());
  // The second kind of failure, an error code from the service. Here its message must appear in
  // the status.
  fake.on("GET", kPassport, kGenerate, Reply::envelope(-1, nullptr, "服务繁忙"));
  dlg->on_refresh();
  ASSERT_TRUE(pump_until([&] { return dlg->status() == "生成二维码失败: 生成二维码失败: 服务繁忙"; }, 20000)) << dlg->status();
  // Covers both failures: neither the incomplete reply nor the refused one may start the timer.
  EXPECT_EQ(fake.count(kPoll), 0u);
}
