// The skinned windows of a backup run: the name and note of a backup made by hand, the reminder of
// the schedule, the question before a firmware upgrade, and the result with the way to the backup
// password on the token. Each is created owned by the main window and run modally.
#pragma once

#include <string>

#include "basic_window.h"
#include "popups/skinned_window.h"
#include "product_popups.h"
#include "reg_call_back.h"

// Name and note of a backup made by hand. The result is 1 with both texts written, else 0.
class UINewBackupWnd : public popups::SkinnedWindow<BasicWindow> {
public:
    static constexpr size_t kNameChars = 16;
    static constexpr size_t kNoteChars = 512;

    UINewBackupWnd(int* result, std::wstring* name, std::wstring* note, RegCallBack* callback);

    void InitWindow() override;

private:
    bool OnNameChanged(void* notification);
    bool OnNoteChanged(void* notification);
    bool OnButton(void* notification);

    int* m_pResult;
    std::wstring* m_pName;
    std::wstring* m_pNote;
    RegCallBack* m_pCallback;
    DuiLib::CEditUI* m_pNameEdit = nullptr;
    DuiLib::CEditUI* m_pNoteEdit = nullptr;
    DuiLib::CControlUI* m_pNameNo = nullptr;
    DuiLib::CControlUI* m_pNoteNo = nullptr;
    DuiLib::CControlUI* m_pInfo = nullptr;
    DuiLib::CControlUI* m_pStart = nullptr;
};

// The schedule's reminder: only "btn_ok" agrees (1); "btn_cancel", "opt_close", Escape and a close
// by the system (Alt+F4, the popup sweep when the token goes) leave the result at 0.
class UIAutoBackupHintMsg : public popups::SkinnedWindow<BasicWindow> {
public:
    explicit UIAutoBackupHintMsg(int* result);

    void InitWindow() override;

    // Picture kind 0 finish, 1 information, 2 alert, and the two lines.
    void SetMsg(int kind, const std::wstring& first, const std::wstring& second);

private:
    bool OnButton(void* notification);

    int* m_pResult;
    DuiLib::CControlUI* m_pImage = nullptr;
    DuiLib::CControlUI* m_pInfo1 = nullptr;
    DuiLib::CControlUI* m_pInfo2 = nullptr;
};

// The question before a firmware upgrade: "btn_startBackup" writes 1, the others 0.
class UIBackupPreHintWnd : public popups::SkinnedWindow<BasicWindow> {
public:
    explicit UIBackupPreHintWnd(int* result);

    void InitWindow() override;

private:
    bool OnButton(void* notification);

    int* m_pResult;
};

// The result of a backup; "btn_check" makes the token show the backup password.
class UIBackUpSuccess : public popups::SkinnedWindow<BasicWindow> {
public:
    explicit UIBackUpSuccess(RegCallBack* callback);

    void InitWindow() override;

private:
    bool OnButton(void* notification);

    RegCallBack* m_pCallback;
};
