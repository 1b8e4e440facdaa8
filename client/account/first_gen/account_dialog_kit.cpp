/*
 * Shared helpers of the first-generation account dialogs: conversion to the ANSI code page,
 * placeholder and password handling on CEditEx boxes, fonts and labels, the client message box,
 * shared secrets that wipe themselves, the resend countdown arithmetic, masking of a code's
 * destination, and the picture captcha. The three global send times live for the whole process, so
 * a countdown read through Countdown::last survives a closed dialog. Apart from those times,
 * nothing here keeps state of its own.
 */
#include "account_dialog_kit.h"

#include <imm.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "client_globals.h"
#include "device_context.h"
#include "dialog_msg_box.h"
#include "machine_code.h"
#include "premultiply.h"
#include "text/code_page.h"

uint32_t g_tLastBindCaptcha = 0;
uint32_t g_tLastResetCaptcha = 0;
uint32_t g_tLastRegisterCaptcha = 0;

namespace first_gen {

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

std::string Ansi(const CString& text) {
    return nqx::text::WideToAnsi(std::wstring_view(text.GetString(), static_cast<size_t>(text.GetLength())));
}

std::string MachineCode() {
    return ::MachineCode();
}

void PlaceClose(CDialogEx2& dialog, CImgButton& button) {
    dialog.PlaceCloseButton(button);
}

void FillWhite(CDialog& dialog, CDC* dc) {
    CRect client;
    dialog.GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(255, 255, 255));
}

void Placeholder(CEditEx& edit, const wchar_t* text) {
    edit.m_strPlaceholder = text;
    edit.m_bPlaceholderMode = true;
    edit.SetWindowText(text);
}

CString TextWithout(CEditEx& edit) {
    CString text;
    edit.GetWindowText(text);
    // The placeholder counts as empty only while the box is in placeholder mode and shows exactly
    // that text.
    if (edit.m_bPlaceholderMode && text == edit.m_strPlaceholder) text.Empty();
    return text;
}

void PlainInput(CEditEx& edit, int limit) {
    ::ImmAssociateContext(edit.m_hWnd, nullptr);
    edit.SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

void ApplyPasswordRule(CEditEx& edit) {
    CString text;
    edit.GetWindowText(text);
    // The placeholder shows in clear text, an empty box has no password char, and any other
    // content shows stars; the copy read from the box is wiped afterwards.
    if (edit.m_bPlaceholderMode && text == edit.m_strPlaceholder) {
        edit.SendMessage(EM_SETPASSWORDCHAR, 0, 0);
    } else {
        edit.SendMessage(EM_SETPASSWORDCHAR, text.IsEmpty() ? 0 : L'*', 0);
    }
    Wipe(text);
    edit.Invalidate();
}

void ShowLabel(CWnd& label, const wchar_t* text) {
    label.SetWindowText(text);
    label.ShowWindow(SW_SHOW);
}

void SetButtonText(CButtonEx& button, const CString& text) {
    button.SetWindowText(text);
    button.SetText(text);
}

void HideAll(std::initializer_list<CWnd*> labels) {
    for (CWnd* label : labels) label->ShowWindow(SW_HIDE);
}

void LabelFont(CStaticEx& label, COLORREF colour) {
    label.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, colour);
}

void ResultFont(CStaticEx& label, COLORREF colour) {
    label.SetTextFont(L"微软雅黑", g_clientSetting.bodyFontSize + 4, colour);
}

void CodeMessage(HWND owner, uint32_t code, const wchar_t* format) {
    CString text;
    text.Format(format, code);
    TextMessage(owner, text.GetString());
}

void TextMessage(HWND owner, const wchar_t* text) {
    CDialog_MsgBox box;
    box.ShowMsg(owner, text, L"Norqix", 0x10, 0x30);
}

std::shared_ptr<SecretText> ShareSecret(std::string& text) {
    auto secret = std::make_shared<SecretText>();
    // After the swap, the caller's string holds the new object's empty one, and Wipe then clears
    // whatever is left there.
    secret->text.swap(text);
    Wipe(text);
    return secret;
}

std::shared_ptr<SecretText> AnsiSecret(const CString& text) {
    std::string narrow = Ansi(text);
    return ShareSecret(narrow);
}

int Countdown::Remaining(uint32_t now) const {
    if (last == 0) return 0;
    // Worked: last 1000, wait 180, now 1100 gives 80; now 1300 gives -120, so 0. Signed 64-bit
    // math keeps a now earlier than last from wrapping: now 900 gives 280.
    const int64_t left =
        static_cast<int64_t>(wait) - (static_cast<int64_t>(now) - static_cast<int64_t>(last));
    return left > 0 ? static_cast<int>(left) : 0;
}

CString Countdown::Text(int seconds) {
    CString text;
    text.Format(L"剩余%dS", seconds);
    return text;
}

namespace {

CString Wide(const std::string& text) {
    return CString(nqx::text::AnsiToWide(text).c_str());
}

// The text of a buffer the cloud filled, never read past its 128 bytes.
std::string Bounded(const char* text) {
    return text ? std::string(text, strnlen(text, 128)) : std::string();
}

}  // namespace

CString MaskEmail(const char* email) {
    const std::string address = Bounded(email);
    const size_t at = address.find('@');
    const std::string head = address.substr(0, std::min<size_t>(2, address.size()));
    // Example: "abcdef@host" gives "ab******@host"; with no '@' the whole address becomes the
    // tail, so "abc" gives "ab******abc".
    const std::string tail = at == std::string::npos ? address : address.substr(at);
    return Wide(head + "******" + tail);
}

CString MaskPhone(const char* phone) {
    const std::string number = Bounded(phone);
    // Example: "12345" gives "******45"; a value of two digits or fewer is kept whole.
    return Wide("******" + (number.size() > 2 ? number.substr(number.size() - 2) : number));
}

CString MaskedDestination(const char* email, const char* phone) {
    // Emptiness is judged on the bounded text, so a null pointer counts as empty, just like an
    // empty string.
    const bool hasEmail = !Bounded(email).empty();
    const bool hasPhone = !Bounded(phone).empty();
    if (hasEmail && hasPhone) {
        CString both;
        both.Format(L"%s  ,  %s", MaskEmail(email).GetString(), MaskPhone(phone).GetString());
        return both;
    }
    return hasEmail ? MaskEmail(email) : MaskPhone(phone);
}

std::wstring FetchPicturePath(const std::string& purpose) {
    wchar_t path[260] = {};
    // A failed call returns an empty path; on success the last slot is forced to end the string,
    // so the result never runs past the buffer.
    if (eCloud_genPicCaptcha(80, 30, purpose.c_str(), path, 260) != NQLCOMM_CLOUD_OK) return {};
    path[259] = L'\0';
    return path;
}

void ShowPicture(CImgButton& button, const std::wstring& path, CImage* background) {
    // A null background, or one that did not load, draws the picture with no background.
    button.SetImage(path.c_str(), 1, background && !background->IsNull() ? background : nullptr, 0, 0);
    button.Invalidate();
}

void LoadCaptchaBackground(CImage& image, const wchar_t* relative) {
    if (image.Load(PrefstoreAPI::res_path(relative).c_str()) == S_OK) PremultiplyAlpha(image);
}

}  // namespace first_gen
