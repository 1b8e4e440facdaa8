/*
 * Implements the skinned popups of a backup run. Each window that answers writes its result
 * through a pointer that the constructor first sets to 0, so every close other than agreeing
 * leaves 0. InitWindow finds each control by name and wires the buttons to one OnButton, which
 * tells them apart by the sender's name. The name and note edits cut their text to its limit on
 * each change and show a count against that limit.
 */
#include "backup_windows.h"

#include <cwchar>

#include "PrefstoreAPI.h"
#include "popups/popup_controls.h"
#include "popups/ui_msgbox.h"

using namespace DuiLib;

namespace {

// Empty when there is no notification or no sender, which matches no button name.
std::wstring SenderName(void* notification) {
    const auto* msg = static_cast<const TNotifyUI*>(notification);
    return msg && msg->pSender ? std::wstring(msg->pSender->GetName()) : std::wstring();
}

bool IsTextChange(void* notification) {
    const auto* msg = static_cast<const TNotifyUI*>(notification);
    return msg && msg->sType == DUI_MSGTYPE_TEXTCHANGED;
}

// Only spaces and tabs are trimmed; a text made only of them gives an empty string.
std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// For example, 5 characters of 16 shows "5/16".
std::wstring Counter(size_t count, size_t limit) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%u/%u", static_cast<unsigned>(count), static_cast<unsigned>(limit));
    return text;
}

// Cuts an edit's text to limit characters, caret at the end; the text's length afterwards.
size_t CutTo(CEditUI* edit, size_t limit) {
    // For example, a 20-character paste into the name becomes 16 characters and the counter shows
    // "16/16".
    std::wstring text = static_cast<const wchar_t*>(edit->GetText());
    if (text.size() > limit) {
        text.resize(limit);
        edit->SetText(text.c_str());
        // Typing goes on at the end, not before what was kept.
        edit->SetSel(static_cast<long>(limit), static_cast<long>(limit));
    }
    return text.size();
}

}  // namespace

// ---- UINewBackupWnd -------------------------------------------------------------------------------

UINewBackupWnd::UINewBackupWnd(int* result, std::wstring* name, std::wstring* note, RegCallBack* callback)
    : SkinnedWindow(L"PopupMsg_UINewBackupWnd", L"AppSkin_BackupNew.xml"),
      m_pResult(result),
      m_pName(name),
      m_pNote(note),
      m_pCallback(callback) {
    // Set here so that a close by the system, which never reaches OnButton, still answers 0.
    if (m_pResult) *m_pResult = 0;
}

void UINewBackupWnd::InitWindow() {
    EnableShadowWin(5, true);
    // The edits are wired through WireButton so that their notifications reach the change
    // handlers. The returned control is then recast to its Edit interface.
    m_pNameEdit = static_cast<CEditUI*>(popups::WireButton(
        m_PaintManager, L"edit_backupName", MakeDelegate(this, &UINewBackupWnd::OnNameChanged)));
    m_pNoteEdit = static_cast<CEditUI*>(popups::WireButton(
        m_PaintManager, L"REdit_backupNote", MakeDelegate(this, &UINewBackupWnd::OnNoteChanged)));
    if (m_pNameEdit) m_pNameEdit = static_cast<CEditUI*>(m_pNameEdit->GetInterface(L"Edit"));
    if (m_pNoteEdit) m_pNoteEdit = static_cast<CEditUI*>(m_pNoteEdit->GetInterface(L"Edit"));
    // The name edit takes more than the 16 characters it keeps, so that a paste is cut visibly.
    if (m_pNameEdit) m_pNameEdit->SetMaxChar(32);
    // The note edit's own limit equals the kept length, so CutTo rarely has anything to cut there.
    if (m_pNoteEdit) m_pNoteEdit->SetMaxChar(kNoteChars);
    m_pNameNo = popups::FindControl(m_PaintManager, L"l_nameNo");
    m_pNoteNo = popups::FindControl(m_PaintManager, L"l_noteNo");
    m_pInfo = popups::FindControl(m_PaintManager, L"l_info");
    // All three buttons share OnButton; only "btn_start" is treated differently.
    for (const wchar_t* button : {L"btn_start", L"btn_cancel", L"opt_close"})
        popups::WireButton(m_PaintManager, button, MakeDelegate(this, &UINewBackupWnd::OnButton));
}

bool UINewBackupWnd::OnNameChanged(void* notification) {
    // Notifications other than a text change are ignored but still reported as handled.
    if (!IsTextChange(notification) || !m_pNameEdit) return true;
    popups::SetControlText(m_pNameNo, Counter(CutTo(m_pNameEdit, kNameChars), kNameChars));
    // Clears the hint that asks for a name once the person types one.
    popups::SetControlText(m_pInfo, L"");
    return true;
}

bool UINewBackupWnd::OnNoteChanged(void* notification) {
    if (!IsTextChange(notification) || !m_pNoteEdit) return true;
    popups::SetControlText(m_pNoteNo, Counter(CutTo(m_pNoteEdit, kNoteChars), kNoteChars));
    return true;
}

bool UINewBackupWnd::OnButton(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // Cancel and close both answer 0 and close the window without writing the name or note.
    if (SenderName(notification) != L"btn_start") {
        if (m_pResult) *m_pResult = 0;
        Close(0);
        return true;
    }
    const std::wstring name =
        m_pNameEdit ? Trimmed(static_cast<const wchar_t*>(m_pNameEdit->GetText())) : L"";
    // A blank name keeps the window open with the hint, so the person can correct it.
    if (name.empty()) {
        popups::SetControlText(m_pInfo, L"请输入备份名称");
        return true;
    }
    // The name is trimmed and cut to 16 characters.
    if (m_pName) *m_pName = name.substr(0, kNameChars);
    // The note is not trimmed, only cut to 512 characters.
    if (m_pNote) *m_pNote = m_pNoteEdit ? std::wstring(m_pNoteEdit->GetText()).substr(0, kNoteChars) : L"";
    if (m_pResult) *m_pResult = 1;
    Close(1);
    return true;
}

// ---- UIAutoBackupHintMsg --------------------------------------------------------------------------

UIAutoBackupHintMsg::UIAutoBackupHintMsg(int* result)
    : SkinnedWindow(L"PopupMsg_UIAutoBackupHintMsg", L"AppSkin_AutoBackupMsg.xml"), m_pResult(result) {
    if (m_pResult) *m_pResult = 0;
}

void UIAutoBackupHintMsg::InitWindow() {
    EnableShadowWin(5, true);
    m_pImage = popups::FindControl(m_PaintManager, L"l_image");
    m_pInfo1 = popups::FindControl(m_PaintManager, L"l_info1");
    m_pInfo2 = popups::FindControl(m_PaintManager, L"l_info2");
    for (const wchar_t* button : {L"btn_ok", L"btn_cancel", L"opt_close"})
        popups::WireButton(m_PaintManager, button, MakeDelegate(this, &UIAutoBackupHintMsg::OnButton));
}

// Takes effect only after InitWindow has found the controls; before that every pointer is null and
// nothing is set. A kind without a picture clears the image.
void UIAutoBackupHintMsg::SetMsg(int kind, const std::wstring& first, const std::wstring& second) {
    if (m_pImage) {
        const wchar_t* picture = UIMsgbox::PictureOfKind(kind);
        m_pImage->SetBkImage(picture ? PrefstoreAPI::res_path(picture).c_str() : L"");
    }
    popups::SetControlText(m_pInfo1, first);
    popups::SetControlText(m_pInfo2, second);
}

bool UIAutoBackupHintMsg::OnButton(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // Only "btn_ok" answers 1. The close code is 1 for every button, so callers read the answer
    // from the result, not from the close.
    if (m_pResult) *m_pResult = SenderName(notification) == L"btn_ok" ? 1 : 0;
    Close(1);
    return true;
}

// ---- UIBackupPreHintWnd ---------------------------------------------------------------------------

UIBackupPreHintWnd::UIBackupPreHintWnd(int* result)
    : SkinnedWindow(L"PopupMsg_UIBackupPreHintWnd", L"AppSkin_BackupPreHint.xml"), m_pResult(result) {
    if (m_pResult) *m_pResult = 0;
}

void UIBackupPreHintWnd::InitWindow() {
    EnableShadowWin(5, true);
    for (const wchar_t* button : {L"btn_startBackup", L"btn_cancelBackup", L"opt_close"})
        popups::WireButton(m_PaintManager, button, MakeDelegate(this, &UIBackupPreHintWnd::OnButton));
}

bool UIBackupPreHintWnd::OnButton(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // Only "btn_startBackup" writes 1; the close code is 1 whichever button was pressed.
    if (m_pResult) *m_pResult = SenderName(notification) == L"btn_startBackup" ? 1 : 0;
    Close(1);
    return true;
}

// ---- UIBackUpSuccess ------------------------------------------------------------------------------

UIBackUpSuccess::UIBackUpSuccess(RegCallBack* callback)
    : SkinnedWindow(L"PopupMsg_UIResetDevice", L"AppSkin_BackUpSuccess.xml"), m_pCallback(callback) {}

void UIBackUpSuccess::InitWindow() {
    EnableShadowWin(5, true);
    for (const wchar_t* button : {L"btn_ok", L"btn_close", L"btn_check"})
        popups::WireButton(m_PaintManager, button, MakeDelegate(this, &UIBackUpSuccess::OnButton));
}

bool UIBackUpSuccess::OnButton(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // This button keeps the window open so the person can still read the result; "btn_ok" and
    // "btn_close" close it.
    if (SenderName(notification) == L"btn_check") {
        if (m_pCallback) m_pCallback->ShowBackupKey();
        return true;
    }
    Close(1);
    return true;
}
