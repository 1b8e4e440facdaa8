// CDialog_EditClass: gives a category of the password book a new name on the token.
#pragma once

#include <cstdint>

#include "NQLComm.h"
#include "button_ex.h"
#include "dialog_ex2.h"
#include "edit_ex.h"
#include "img_button.h"
#include "static_ex.h"

class DeviceContext;

class CDialog_EditClass : public CDialogEx2 {
public:
    explicit CDialog_EditClass(DeviceContext& device);

    CEditEx m_editName;
    CStaticEx m_staticCounter;
    CStaticEx m_staticHint;
    CImgButton m_btnHidden;
    COLORREF m_crCounter;
    CString m_strLastName;
    int32_t m_nCatalogId = 0;
    CString m_strCatalog;
    CString m_strOldCatalog;
    CString m_strFirmware;
    const tagSECURITYBOOK_ITEM* m_pCatalogs = nullptr;
    uint32_t m_nCatalogCount = 0;
    CString m_strStartCatalog;
    int m_bItemExists = 1;
    CButtonEx m_btnSave;
    CButtonEx m_btnCancel;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnNameChange();

    // The client message box; tests replace it.
    virtual INT_PTR Message(const CString& text, UINT type, UINT icon);
    // Power-on password check before a change; tests replace it.
    virtual bool EnsureLogin();

    DECLARE_MESSAGE_MAP()

private:
    bool Validate();
    void SetCounter(int length);

    DeviceContext& m_device;
};
