// The two small dialogs of a saved site: its accounts (choose one, reveal or change its password,
// delete it) and the two-line delete confirmation, which writes the user's choice into an int
// of the caller (1 delete, -1 close or cancel).
#pragma once

#include <map>
#include <string>

#include "basic_window.h"

class DeviceContext;

class FlashLoginEditDlg : public BasicWindow {
public:
    explicit FlashLoginEditDlg(DeviceContext& device) : m_device(device) {}
    ~FlashLoginEditDlg() override;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;

    // Reads every saved account of the site (before the dialog runs).
    void LoadAccounts(const std::wstring& url);
    void SetTitleSite(const std::wstring& title);
    const std::map<std::wstring, std::wstring>& Accounts() const { return m_accounts; }

private:
    bool OnClick(void* notification);
    bool OnPasswordChanged(void* notification);
    bool OnAccountSelect(void* notification);
    void FillAccounts();
    std::wstring SelectedAccount() const;
    void ShowPasswordOf(const std::wstring& user);
    void ShowPasswordHint(const wchar_t* text);

    DeviceContext& m_device;
    std::wstring m_url;
    std::wstring m_title;
    std::wstring m_emptyPasswordHint;  // the skin's own text of the hint
    std::map<std::wstring, std::wstring> m_accounts;
    bool m_bInitDone = false;
    DuiLib::CControlUI* m_pHintPwd = nullptr;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CEditUI* m_pPassword = nullptr;
    DuiLib::CComboUI* m_pAccounts = nullptr;
};

class FlashLoginDelDlg : public BasicWindow {
public:
    FlashLoginDelDlg() = default;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;

    void SetMessage(const std::wstring& first, const std::wstring& second);
    void SetTitleSite(const std::wstring& title);
    void SetPageUrl(const std::wstring& url) { m_url = url; }
    void SetResultTarget(int* result) { m_pResult = result; }

private:
    bool OnClick(void* notification);

    std::wstring m_title;
    std::wstring m_url;
    int* m_pResult = nullptr;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pRow1 = nullptr;
    DuiLib::CControlUI* m_pRow2 = nullptr;
};

// The hint's two buttons, shared by the page and the my-sites popup: the edit dialog of a saved
// site (modal over owner), and the question before all of a site's accounts are deleted. The latter
// deletes them on yes and tells whether it did.
void EditSiteAccounts(DeviceContext& device, HWND owner, const std::wstring& siteUrl,
                      const std::wstring& siteTitle);
bool DeleteSiteAfterQuestion(DeviceContext& device, HWND owner, const std::wstring& siteUrl,
                             const std::wstring& siteTitle);
