// The second step of binding: the token's serial and where the "bind" code went, the code typed
// by the user (with a picture captcha after repeated failures), and the binding itself; then the
// result page.
#pragma once

#include "account_form_dialog.h"
#include "device_context.h"

class CDialog_bind_captcha : public CAccountFormDialog {
public:
    explicit CDialog_bind_captcha(DeviceContext& device);
    ~CDialog_bind_captcha() override;

    DeviceContext& m_device;
    CString m_strAccount;
    CString m_strPassword;  // wiped when the dialog goes
    char m_szEmail[128] = {};
    char m_szPhone[128] = {};
    first_gen::Countdown m_countdown{g_tLastBindCaptcha};
    uint32_t& m_nResendWait = m_countdown.wait;
    int m_bPicCaptcha = 0;
    int m_nResult = 1;  // 0 bound, 1 failed
    int m_nTicks = 3;
    int m_nInfoError = 0;

    CEditEx m_editCode, m_editPicture;
    CImgButton m_btnPicture;
    CImage m_imgBackground;  // behind the captcha picture
    CButtonEx m_btnSend, m_btnNext;
    CStaticEx m_staticSerial, m_staticDestination;
    CStaticEx m_labelCode, m_labelPicture, m_labelNoConnection;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override { OnNext(); }
    void OnSendCode();
    void OnNext();
    void RefreshPicCaptcha();
    // What the dialog shows for the binding's answer and failure count.
    void ShowBindAnswer(uint32_t answer, uint32_t count);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnCodeKillFocus() { m_labelCode.ShowWindow(SW_HIDE); }
    void OnPictureKillFocus() { m_labelPicture.ShowWindow(SW_HIDE); }

    // Whether the token may be bound now (open and past its power-on password); the main window's
    // login of the token, replaced by tests.
    virtual bool TokenReady();

    DECLARE_MESSAGE_MAP()

private:
    // What the dialog learns on opening: where the code goes and whether the picture is due.
    struct OpeningAnswer {
        uint32_t info = 0;
        char email[128] = {};
        char phone[128] = {};
        bool pictureDue = false;
    };
    void ShowOpening(const OpeningAnswer& answer, bool send);
    void ShowPictureCaptcha();
};

class CDialog_bind_success : public CAccountFormDialog {
public:
    explicit CDialog_bind_success(const DeviceContext& device);

    const DeviceContext& m_device;
    // 1 bound; 2 bound for a backup; any other the failure text.
    int m_nMode = 0;

    CButtonEx m_btnDone;
    CStaticEx m_staticSerialCaption, m_staticSerial, m_staticResult, m_staticResultBackup;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};
