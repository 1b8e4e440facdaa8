// CDialog_AddPwd: the password of a second-generation token's item, typed or generated on the
// PC, shown on the token and confirmed there. Every copy of the password is wiped when the dialog
// closes, and a wait the token is still in is ended then. The token is spoken to on its sequence
// and the key wait polled there; the dialog answers meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "NQLComm.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "password_generator.h"
#include "picture_ex.h"
#include "static_ex.h"
#include "threading/window_tasks.h"

class DeviceContext;

class CDialog_AddPwd : public CDialogEx2 {
public:
    // The password goes to the token of `device`.
    explicit CDialog_AddPwd(DeviceContext& device);
    ~CDialog_AddPwd() override;

    int m_bTypeMode = 1;
    int m_bDigits = 1;
    int m_bLower = 1;
    int m_bUpper = 1;
    int m_bSymbols = 0;
    int m_bCanSkip = 0;
    CSliderCtrl m_sliderLength;
    CStaticEx m_staticCounter;
    CString m_strCaption;
    CStaticEx m_staticTitle;
    int m_nLength = book::kMinPasswordLength;
    CString m_strTitle;
    CString m_strAccount;
    CString m_strText;
    int32_t m_nCatalogId = 0;
    CString m_strPassword;
    TOKEN_STATUS m_nLastStatus = TOKEN_STATUS_OK;
    CStaticEx m_staticMin;
    CStaticEx m_staticMax;
    CString m_strLastPassword;

    CEditEx m_editPassword;
    CStaticEx m_staticOnToken;
    CStaticEx m_pictureToken;  // the token showing the password, made at run time
    CPictureEx m_animation;
    CImgButton m_btnSwitch;
    CImgButton m_btnDigits;
    CImgButton m_btnLower;
    CImgButton m_btnUpper;
    CImgButton m_btnSymbols;
    CButtonEx m_btnGenerate;
    CButtonEx m_btnSkip;
    CButtonEx m_btnCancel;
    CButtonEx m_btnNext;
    CButtonEx m_btnAgain;
    CImgButton m_btnClose;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override;
    void OnOK() override { OnCancel(); }  // Enter ends the dialog; nothing is sent
    // While the password is on its way to the token or waits there for the key, Enter, Escape and
    // Alt+F4 change nothing, as on the client's other waits: the token's answer or the face's own
    // buttons end it (a close that is no key, as when the token goes, still does).
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnNext();
    void OnAgain();
    void OnSwitch();
    void OnToggle(UINT id);
    void OnDigits() { OnToggle(1355); }
    void OnLower() { OnToggle(1500); }
    void OnUpper() { OnToggle(1357); }
    void OnSymbols() { OnToggle(1358); }
    void OnGenerate();
    void OnPasswordChange();
    LRESULT OnHScroll(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    void OnDestroy();

    // Waiting for the key on the token; sending: the password on its way to the token.
    bool IsWaiting() const { return m_bPolling; }
    bool IsSending() const { return m_bSending; }

    // The client message box and the "key timed out" box; tests replace them.
    virtual INT_PTR Message(const CString& text, const CString& title, UINT type, UINT icon);
    void ReportFailure(TOKEN_STATUS status);

    DECLARE_MESSAGE_MAP()

private:
    void ShowEntry(bool show);
    void ShowEntryFace();
    void ShowWaitingFace();
    void ShowGenerator(bool show);
    void SetToggleImage(UINT id, bool chosen);
    void Generate(book::CharacterSets sets, int length);
    void EndTokenWait();
    void WipeAll();
    void OnSent(TOKEN_STATUS opened, TOKEN_STATUS sent);
    void OnPolled(TOKEN_STATUS status);

    bool m_bPolling = false;
    bool m_bSending = false;

    DeviceContext& m_device;
    WindowTasks m_tasks;  // on the token's sequence
};
