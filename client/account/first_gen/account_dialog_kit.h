// What the first generation's account dialogs share: the send times of the check codes, the edit
// boxes with placeholders and the password rule, the close picture, the resend countdown, the
// picture captcha, the masked destination of a code, and the client's message box with a code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "afxwin.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "secret_wipe.h"
#include "static_ex.h"

// Send times (seconds since 1970) of the last "bind", "reset" and "register" check codes; 0 when
// none runs. They live as long as the process, so a reopened dialog keeps a running countdown.
extern uint32_t g_tLastBindCaptcha;
extern uint32_t g_tLastResetCaptcha;
extern uint32_t g_tLastRegisterCaptcha;

namespace first_gen {

inline constexpr COLORREF kLabelRed = RGB(220, 20, 60);
inline constexpr COLORREF kResultGreen = RGB(102, 153, 102);
inline constexpr wchar_t kCodeMessage[] = L"出错啦，请再尝试一次。\r\n错误代码：0x%08X。";
inline constexpr wchar_t kNoConnection[] = L"请将计算机连接互联网";

uint32_t Now();
// Narrow text for the cloud, in the ANSI code page.
std::string Ansi(const CString& text);
// The machine code as the cloud takes it (client/core's).
std::string MachineCode();

// The close picture at the dialog's top right.
void PlaceClose(CDialogEx2& dialog, CImgButton& button);
// The white client area of the account dialogs.
void FillWhite(CDialog& dialog, CDC* dc);
void Placeholder(CEditEx& edit, const wchar_t* text);
// The box's text; its placeholder counts as empty.
CString TextWithout(CEditEx& edit);
// Input method off and a length limit.
void PlainInput(CEditEx& edit, int limit);
// Stars for a password box with content, clear text for its placeholder.
void ApplyPasswordRule(CEditEx& edit);
void ShowLabel(CWnd& label, const wchar_t* text);
// A button's caption, drawn and read back alike.
void SetButtonText(CButtonEx& button, const CString& text);
void HideAll(std::initializer_list<CWnd*> labels);
void LabelFont(CStaticEx& label, COLORREF colour);
// A result line: base size + 4 in the given colour.
void ResultFont(CStaticEx& label, COLORREF colour);

// The client message box ("Norqix", OK only) with the text, or the text formatted with a code.
void CodeMessage(HWND owner, uint32_t code, const wchar_t* format = kCodeMessage);
void TextMessage(HWND owner, const wchar_t* text);

// Overwrites a secret kept in a CString or a buffer before it is let go.
using secret::Wipe;

// A secret on its way to a worker (ANSI, as the cloud takes it): wiped when its last holder lets
// it go, which is the worker once the call is done with it.
struct SecretText {
    std::string text;
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { Wipe(text); }
};
// Moves text into a shared secret; text is left wiped.
std::shared_ptr<SecretText> ShareSecret(std::string& text);
// A typed secret (a check code, a password) as a shared secret in the ANSI code page.
std::shared_ptr<SecretText> AnsiSecret(const CString& text);

// The resend countdown of a send button: "剩余%dS" while the wait runs, then "重新发送".
struct Countdown {
    uint32_t& last;       // the purpose's send time
    uint32_t wait = 180;  // may be replaced by the send call
    // Remaining seconds at now (0 when none runs).
    int Remaining(uint32_t now) const;
    static CString Text(int seconds);
};

// Where a code goes, masked: e-mail "ab******@host", mobile "******" + its last two digits, both
// as "%s  ,  %s". Short or empty values never read past their end.
CString MaskEmail(const char* email);
CString MaskPhone(const char* phone);
CString MaskedDestination(const char* email, const char* phone);

// The file of a new picture for the picture captcha of the purpose; empty when the cloud refused
// one. Asks the cloud: not on a window's thread.
std::wstring FetchPicturePath(const std::string& purpose);
// The picture at path on the captcha button, over the dialog's background picture.
void ShowPicture(CImgButton& button, const std::wstring& path, CImage* background);

// The picture behind the captcha ("RES\\progress_1.png" ...), alpha premultiplied; empty when it
// does not load.
void LoadCaptchaBackground(CImage& image, const wchar_t* relative);

}  // namespace first_gen
