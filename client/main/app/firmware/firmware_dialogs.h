// The dialogs around a firmware upgrade: the note while the token waits for the user's
// authorisation, the box that asks for the key press on a second-generation token, and the wait
// for the token's restart after a successful upgrade.
#pragma once

#include "dialog_ex2.h"
#include "firmware_upgrade.h"
#include "popups/wait_msgbox.h"

// A modeless note (template 187) that the main window shows while the token waits.
class CDlg_UpgradeShowMsg : public CDialogEx2 {
public:
    CDlg_UpgradeShowMsg();

    // The main window takes the note away when the token answers; Enter or Escape in it would
    // only hide the hint the person still needs.
    void OnOK() override {}
    void OnCancel() override {}
};

// Modal: waits until the token has left and come back (IDOK); IDCANCEL only through the hidden
// controls. Enter, Escape and closing do nothing: the wait ends by itself.
class CDlgUnpin : public CDialogEx2 {
public:
    explicit CDlgUnpin(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnClose() {}
    void OnCancelWait();
    void OnPlug();
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    TokenRestartWait wait_;
};

// "在Norqal上按【ok】键进行升级" without buttons: the token's key press (or its refusal) ends the
// transfer's wait, and the next progress message closes the box. No key ends it: the hint stays
// while the token waits for its key.
class KeyPressBox : public WaitMsgbox {};
