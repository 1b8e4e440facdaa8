// The token-management MFC dialogs: the rename, the clock reset's code entry and outcome, and
// the activation's outcome.
#pragma once

#include <cstdint>

#include "NQLComm.h"

#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"
#include "threading/window_tasks.h"

class DeviceContext;
class RegCallBack;

// Gives the token a new name of 4 to 14 bytes in the thread's ANSI code page. The token is spoken
// to on its sequence; the dialog answers meanwhile, its save button off.
class CDialog_Modify_DeviceName : public CDialogEx2 {
public:
    explicit CDialog_Modify_DeviceName(DeviceContext& device);

    CButtonEx m_btnSave;
    CButtonEx m_btnCancel;
    CImgButton m_btnClose;
    CEditEx m_editName;
    CStaticEx m_staticCounter;
    CStatic m_staticHint;
    CString m_strLastName;
    CString m_strName;
    COLORREF m_crCounter;
    RegCallBack* m_pCallBack = nullptr;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnNameChange();
    void OnSave();
    void OnCloseButton() { EndDialog(IDCANCEL); }
    void OnDestroy();

    // The client message box; tests replace it.
    virtual INT_PTR Message(const CString& text, UINT type, UINT icon);

    DECLARE_MESSAGE_MAP()

private:
    CString NameText();
    void OnSaveAnswer(TOKEN_STATUS status);
    DeviceContext& m_device;
    WindowTasks m_tasks;
};

// Asks for the reset code the token shows when the token cannot hand it over itself.
class CDialog_ResetTime : public CDialogEx2 {
public:
    explicit CDialog_ResetTime(const DeviceContext& device);

    CEditEx m_editCode;
    CString m_strResetCode;
    CString m_strPlaceholder;
    CStatic m_staticSerial;
    CStaticEx m_staticMessage;
    CImgButton m_btnClose;
    CButtonEx m_btnReset;
    CButtonEx m_btnCancel;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnReset();
    void OnCancelButton() { EndDialog(IDCANCEL); }
    void OnCodeChange();

    DECLARE_MESSAGE_MAP()

private:
    const DeviceContext& m_device;
};

// The outcome of a clock reset, with the token's serial number.
class CDialog_ResetTime_2 : public CDialogEx2 {
public:
    explicit CDialog_ResetTime_2(const DeviceContext& device);

    CStatic m_staticSerial;
    CStaticEx m_staticResult;
    CButtonEx m_btnOK;
    BOOL m_bSuccess = FALSE;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOKButton() { EndDialog(IDOK); }

    DECLARE_MESSAGE_MAP()

private:
    const DeviceContext& m_device;
};

// The outcome of an activation.
class CDialog_AvtiveSuccess : public CDialogEx2 {
public:
    CDialog_AvtiveSuccess();

    CImgButton m_btnClose;
    CStaticEx m_staticDone, m_staticSetPin, m_staticFailed;
    CButtonEx m_btnOK, m_btnCancel;
    BOOL m_bSuccess = FALSE;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCloseButton() { EndDialog(IDCANCEL); }

    DECLARE_MESSAGE_MAP()
};

// The serial number of the open token grouped for display, always terminated.
CString FormattedSerial(const DeviceContext& device);
