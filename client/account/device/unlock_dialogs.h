// Unlocking a locked first-generation token through the cloud account it is bound to:
// CDialog_Unlock1 proves the user holds the account (check code, picture captcha after repeated
// failures, the cloud's authorisation of the token), CDialog_Unlock2 turns the token's 8-digit
// challenge into the emergency code the user then types on the token. The dialogs ask the cloud on
// workers: they answer meanwhile, the button that asked off until the answer is back.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "afxcmn.h"
#include "atlimage.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"
#include "threading/window_tasks.h"

class DeviceContext;

namespace unlock {
// What the cloud said to one of the dialog's steps; asked on a worker, read on the window's thread.
struct PictureAnswer {
    bool asked = false;
    uint32_t answer = 0;
    std::wstring path;
};
struct AccountAnswer {
    uint32_t exists = 0, info = 0;
    char email[128] = {}, phone[128] = {};
};
}  // namespace unlock

// Send time of the last "unlock" check code (seconds since 1970).
extern uint32_t g_tLastUnlockCaptcha;

class CDialog_Unlock1 : public CDialogEx2 {
public:
    explicit CDialog_Unlock1(const DeviceContext& device);
    ~CDialog_Unlock1() override;

    CString m_strAccount;
    CString m_strCode;
    uint32_t m_nResendWait = 180;
    int m_bPicCaptcha = 0;
    char m_szEmail[128] = {};
    char m_szPhone[128] = {};
    CImage m_imgBackground;  // behind the captcha picture

    CImgButton m_btnClose, m_btnPicture;
    CStatic m_staticSerial;
    CEditEx m_editAccount, m_editCode, m_editPicture;
    CStaticEx m_labelAccount, m_labelCode, m_labelPicture, m_labelNoConnection;
    CButtonEx m_btnSend, m_btnNext;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnSend();
    void OnPicture();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnAccountChange() { m_labelAccount.ShowWindow(SW_HIDE); }
    void OnCodeChange() { m_labelCode.ShowWindow(SW_HIDE); }

    // The client message box with a cloud code; tests replace it.
    virtual void CodeMessage(uint32_t code);

    DECLARE_MESSAGE_MAP()

private:
    void ShowLabel(CStaticEx& label, const wchar_t* text);
    void ShowPictureCaptcha();
    CImage* PictureBackground();
    // Shows a fetched picture; false when the dialog must end (an unexpected code).
    bool ApplyPicture(const unlock::PictureAnswer& picture, bool showPicture);
    // The account checks' outcome; false ends the step (and, after a message, the dialog).
    bool ApplyAccountCheck(const unlock::AccountAnswer& answer, const wchar_t* missingText);
    void Asking(bool asking);
    void UpdateButtons();
    void OnAuthAnswer(uint32_t answer, uint32_t count, const unlock::PictureAnswer& picture);
    bool m_bAsking = false, m_bCountingDown = false, m_bAwaitingPicture = false;
    const DeviceContext& m_device;
    WindowTasks m_tasks;
};

class CDialog_Unlock2 : public CDialogEx2 {
public:
    explicit CDialog_Unlock2(const DeviceContext& device);
    ~CDialog_Unlock2() override;

    CString m_strAccount;
    CString m_strCode;
    CString m_boxes[8];
    CString m_strChallenge;
    CFont m_fontSerial, m_fontArea;
    CBrush m_brushGrey;
    int m_nTicks = 3;

    CImgButton m_btnClose;
    CStatic m_staticSerial, m_staticArea, m_staticError;
    CEditEx m_editBoxes[8];
    CButtonEx m_btnGenerate;
    CStaticEx m_labelNoConnection, m_labelNote;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override {}
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnGenerate();
    void OnGenerated(uint32_t answer, const std::string& code);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnBoxChange(int index);
    void OnBoxFocus(int index);
#define NQX_UNLOCK_BOX(n)     \
    void OnBox##n##Change() { \
        OnBoxChange(n);       \
    }                         \
    void OnBox##n##Focus() {  \
        OnBoxFocus(n);        \
    }
    NQX_UNLOCK_BOX(0)
    NQX_UNLOCK_BOX(1)
    NQX_UNLOCK_BOX(2)
    NQX_UNLOCK_BOX(3)
    NQX_UNLOCK_BOX(4)
    NQX_UNLOCK_BOX(5)
    NQX_UNLOCK_BOX(6)
    NQX_UNLOCK_BOX(7)
#undef NQX_UNLOCK_BOX

    DECLARE_MESSAGE_MAP()

private:
    const DeviceContext& m_device;
    WindowTasks m_tasks;
};

// The unlock command: the cloud is asked whether the token is bound on a worker, and its answer
// opens the not-bound notice or the two dialogs (in a loop while the user asks for it) on the
// window's thread. The window answers meanwhile; one flow at a time. An answer that comes after the
// window went (its handle destroyed, Drop, or this object destroyed) shows nothing.
class UnlockFlow {
public:
    UnlockFlow() = default;
    ~UnlockFlow();
    UnlockFlow(const UnlockFlow&) = delete;
    UnlockFlow& operator=(const UnlockFlow&) = delete;

    // On the window's thread. False, and nothing started, while a flow is already asking or showing
    // its dialogs (or no worker could be started). done runs on the window's thread once the dialogs
    // are closed; never for a flow dropped before.
    bool Start(HWND owner, const DeviceContext& device, std::function<void()> done);
    bool Running() const { return current_ != nullptr; }
    // The window is going: the answer on its way is dropped, and a flow whose dialogs are still open
    // calls nothing back once they close.
    void Drop();

private:
    struct Run {
        bool wanted = true;
    };
    WindowTasks tasks_;
    // The flow running, shared with its reply: the reply may outlive this object when a dialog is
    // still open as the window goes.
    std::shared_ptr<Run> current_;
};
