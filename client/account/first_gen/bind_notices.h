// The three small notices about binding the token to a cloud account: the binding prompt (before
// a backup or an upgrade, or the periodic reminder), the continue prompt for a binding the cloud
// holds but the token lacks, and the not-bound notice of a locked token. None calls the cloud.
#pragma once

#include <string>

#include "account_dialog_kit.h"
#include "atlimage.h"
#include "dialog_ex2.h"

class CDialog_BindMsg : public CDialogEx2 {
public:
    CDialog_BindMsg();

    // 0 the reminder lines; 1 upgrade prompt; 3 upgrade refused; any other the backup prompt.
    int m_nMode = -1;

    CImgButton m_btnClose;
    CButtonEx m_btnBind, m_btnCancel;
    CStaticEx m_staticBackup, m_staticUpgrade, m_staticRefused;
    CEditEx m_editLines[3];

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnEraseBkgnd(CDC* dc);
    void OnClose() { OnCancel(); }

    DECLARE_MESSAGE_MAP()
};

class CDialog_ConBindMsg : public CDialogEx2 {
public:
    CDialog_ConBindMsg();

    CButtonEx m_btnContinue, m_btnCancel;
    CStaticEx m_staticText;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};

class CDialog_nobind : public CDialogEx2 {
public:
    CDialog_nobind();

    CImgButton m_btnClose;
    CButtonEx m_btnOK;
    CStaticEx m_staticText, m_staticContact;
    CImage m_imgAlert;
    std::wstring m_strTelephone;  // the maker's service number, from the settings at construction

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnEraseBkgnd(CDC* dc);

    DECLARE_MESSAGE_MAP()
};
