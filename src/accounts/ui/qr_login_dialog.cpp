/*
 * Fetches a login address, shows it as a QR code and polls until the phone confirms it or the code
 * is no longer worth polling. generate_qr does the request and the drawing on a worker, show_code
 * puts the picture up and starts the timer, and each tick runs poll_status for the current key.
 * Late results are recognised by the generation number or the key they were started with. Once
 * done_ is set, by a login or by closing, generation and poll results are ignored.
 */
#include "accounts/ui/qr_login_dialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <stdexcept>
#include <wx/stattext.h>

#include "accounts/login_rules.h"
#include "accounts/qr_code.h"
#include "platform/ui/accessible_name.h"
#include "ui/background.h"
#include "ui/text.h"

namespace vorlent::accounts {

using ui::u8;

std::string render_qr_png(const std::string& text) {
  auto modules = encode_qr(text);
  if (!modules) return {};
  // The quiet zone is added on both sides. With 10 pixels a module and 4 quiet modules, a code 21
  // modules wide gives (21 + 8) * 10 = 290 pixels, and its first module starts at pixel 40.
  const int side = (modules->width + 2 * kQrQuietModules) * kQrModulePixels;
  wxImage image(side, side);
  // A new wxImage is black, so the whole square is made white first, quiet zone included; the loop
  // then paints only the dark modules.
  image.SetRGB(wxRect(0, 0, side, side), 255, 255, 255);
  for (int y = 0; y < modules->width; ++y)
    for (int x = 0; x < modules->width; ++x)
      if (modules->at(x, y))
        image.SetRGB(wxRect((x + kQrQuietModules) * kQrModulePixels,
                            (y + kQrQuietModules) * kQrModulePixels, kQrModulePixels,
                            kQrModulePixels),
                     0, 0, 0);
  // Saving fails without a registered handler. wxImage takes ownership of the one added, and the
  // lookup keeps it from being added twice.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, wxBITMAP_TYPE_PNG)) return {};
  std::string png(out.GetSize(), '\0');
  out.CopyTo(png.data(), png.size());
  return png;
}

namespace {

// The stream reads straight from `png` without copying it, so the string must live until the image
// is decoded. Bytes that are no PNG give an image whose IsOk() is false.
wxImage image_from_png(const std::string& png) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream in(png.data(), png.size());
  return wxImage(in, wxBITMAP_TYPE_PNG);
}

}  // namespace

QRLoginDialog::QRLoginDialog(wxWindow* parent, std::shared_ptr<service::BiliClient> client,
                             LoginDialogEnv env)
    : wxDialog(parent, wxID_ANY, u8("扫码登录"), wxDefaultPosition, wxSize(500, 650),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      client_(std::move(client)),
      env_(std::move(env)),
      poll_timer_(this) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddStretchSpacer();
  auto* hint = new wxStaticText(this, wxID_ANY, u8("请使用 Bilibili 手机客户端扫描二维码登录"));
  sizer->Add(hint, 0, wxALIGN_CENTER | wxALL, 10);
  qr_image_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
  platform::set_accessible_name(qr_image_, u8("登录二维码"));
  sizer->Add(qr_image_, 0, wxALIGN_CENTER | wxALL, 5);
  copy_btn_ = new wxButton(this, wxID_ANY, u8("复制二维码"));
  platform::set_accessible_name(copy_btn_, u8("复制二维码"));
  sizer->Add(copy_btn_, 0, wxALIGN_CENTER | wxALL, 5);
  status_text_ = new wxStaticText(this, wxID_ANY, u8("正在生成二维码..."), wxDefaultPosition,
                                  wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  platform::set_accessible_name(status_text_, u8("状态"));
  sizer->Add(status_text_, 0, wxALIGN_CENTER | wxALL, 10);
  sizer->AddStretchSpacer();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  refresh_btn_ = new wxButton(this, wxID_ANY, u8("刷新二维码"));
  close_btn_ = new wxButton(this, wxID_CANCEL, u8("关闭"));
  platform::set_accessible_name(refresh_btn_, u8("刷新二维码"));
  platform::set_accessible_name(close_btn_, u8("关闭"));
  buttons->Add(refresh_btn_, 0, wxALL, 5);
  buttons->Add(close_btn_, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizer(sizer);
  CentreOnScreen();

  copy_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_copy_qr(); });
  refresh_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_refresh(); });
  // The button and the window's own close both lead to on_close, so polling stops and done_ is set
  // whichever is used.
  close_btn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  // The timer sends its ticks to the dialog as its owner; the id keeps ticks of any other timer
  // out.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { poll_status(); }, poll_timer_.GetId());
  copy_btn_->SetFocus();

  // Comes last because its results write to the controls created above.
  generate_qr();
}

QRLoginDialog::~QRLoginDialog() { poll_timer_.Stop(); }

std::string QRLoginDialog::status() const { return ui::to_utf8(status_text_->GetLabel()); }

void QRLoginDialog::set_status(const ui::StatusText& said, const std::string& detail) {
  show_status(status_text_, said, detail);
}

// Starts a new code and makes earlier requests stale. If the first request has number 1 and a
// refresh makes it 2, the first result finds 1 != 2 and is dropped, even when it arrives last.
void QRLoginDialog::generate_qr() {
  const std::uint64_t generation = ++generation_;
  auto client = client_;
  struct Generated {
    std::string key;
    std::string url;
    std::string png;
  };
  ui::run_in_background(
      this,
      [client] {
        service::Json data = client->qr_login_generate();
        Generated g{service::text_at(data, "qrcode_key"), service::text_at(data, "url"), {}};
        // A reply lacking the address or key is returned without a picture and reported by the
        // result handler. A picture that cannot be made throws instead and reaches the error
        // handler with its reason.
        if (!g.url.empty() && !g.key.empty()) {
          g.png = render_qr_png(g.url);
          if (g.png.empty()) throw std::runtime_error("二维码编码失败");
        }
        return g;
      },
      [this, generation](Generated g) {
        if (generation != generation_ || done_) return;
        // With no key, poll_status returns at once and polls still under way are dropped.
        qrcode_key_ = g.key.empty() ? std::nullopt : std::optional<std::string>(g.key);
        if (g.url.empty() || g.key.empty()) {
          set_status(kGenerateFailed);
          return;
        }
        show_code(g.url, g.png);
      },
      [this, generation](const ui::WorkError& e) {
        if (generation != generation_ || done_) return;
        set_status(kGenerateFailedWhy, e.message);
      });
}

// Layout follows SetBitmap because the picture changes the control's size. The address also
// becomes the picture's description, so a screen reader has it. Polling starts only when there is
// a code to scan.
void QRLoginDialog::show_code(const std::string& url, const std::string& png) {
  qr_image_data_ = png;
  qr_url_ = url;
  qr_image_->SetBitmap(wxBitmap(image_from_png(png)));
  platform::set_accessible_description(qr_image_, u8(url));
  set_status(kScanPrompt);
  Layout();
  Maximize();
  start_polling();
}

// Restarting drops a tick that was nearly due, so the first poll comes a full kPollMs after the
// code is shown.
void QRLoginDialog::start_polling() {
  poll_timer_.Stop();
  poll_timer_.Start(kPollMs);
}

void QRLoginDialog::stop_polling() { poll_timer_.Stop(); }

void QRLoginDialog::poll_status() {
  if (!qrcode_key_ || done_) return;
  // The key is copied so that the result can be compared with the key current when it arrives.
  const std::string key = *qrcode_key_;
  auto client = client_;
  struct Polled {
    std::int64_t code = 0;
    std::string message;
  };
  // Ticks do not wait for each other; a result for a replaced key, or one
  // that arrives after the login was accepted, is dropped.
  run_login_call(
      this,
      [client, key] {
        service::Json data = client->qr_login_poll(key);
        return Polled{service::int_at(data, "code", -1), service::text_at(data, "message")};
      },
      [this, key](Polled p) {
        // Two polls can be out at once. If both report the confirmation, the first sets done_ in
        // on_login_success and the second ends here.
        if (done_ || !qrcode_key_ || *qrcode_key_ != key) return;
        ScanState s = scan_state(p.code, p.message);
        if (s.confirmed) {
          on_login_success();
          return;
        }
        // When polling ends, the text is spoken as an outcome, and a refresh is what starts a new
        // code.
        set_status(s.keep_polling ? kScanState : kScanEnded, s.status);
        if (!s.keep_polling) stop_polling();
      },
      [this, key](const ui::WorkError& e) {
        // A failed poll does not stop the timer; the next tick simply asks again.
        if (done_ || !qrcode_key_ || *qrcode_key_ != key) return;
        set_status(kPollFailed, e.message);
      });
}

void QRLoginDialog::on_login_success() {
  if (done_) return;
  // Set before the user info is requested, so a confirmation arriving during that call cannot
  // finish the dialog a second time.
  done_ = true;
  ++successes_;
  stop_polling();
  auto client = client_;
  auto finish = [this](const std::optional<service::Json>& info) {
    std::string text = qr_success_text(info);
    set_status(kLoggedIn, text);
    env_.dialogs->message(this, u8(text), u8("提示"), ui::BoxKind::Information);
    finish_dialog(this, wxID_OK);
  };
  // The login already stands at this point. The user info only fills the success text, so failing
  // to get it still ends with wxID_OK.
  ui::run_in_background(
      this, [client] { return client->get_user_info(); },
      [finish](service::Json info) { finish(std::optional<service::Json>(std::move(info))); },
      [finish](const ui::WorkError&) { finish(std::nullopt); });
}

// Offers the picture and the address together, so the program pasted into can take either. The
// clipboard owns the composite after SetData, and the composite owns its two parts; none of them
// may be deleted here.
void QRLoginDialog::on_copy_qr() {
  if (qr_image_data_.empty()) return;
  wxImage image = image_from_png(qr_image_data_);
  if (!image.IsOk()) return;
  if (!wxTheClipboard->Open()) return;
  auto* both = new wxDataObjectComposite();
  both->Add(new wxBitmapDataObject(wxBitmap(image)), /*preferred=*/true);
  both->Add(new wxTextDataObject(u8(qr_url_)));
  wxTheClipboard->SetData(both);
  wxTheClipboard->Close();
}

void QRLoginDialog::on_refresh() {
  if (done_) return;
  // The timer stops first so that no tick asks about the old key while the new code is being made.
  stop_polling();
  set_status(kGenerating);
  generate_qr();
}

void QRLoginDialog::on_close() {
  stop_polling();
  // Set before finishing because a dialog shown without a modal loop is only hidden, and results
  // could still reach it.
  done_ = true;
  finish_dialog(this, wxID_CANCEL);
}

}  // namespace vorlent::accounts
