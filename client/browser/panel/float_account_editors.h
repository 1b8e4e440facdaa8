// The side panel's account editors over the browser window: FloatAddWnd takes a new user name and
// password, saves them under the matched site and fills the page; FloatEditWnd shows a saved
// account and saves a changed password. A value the account file cannot hold (a character without
// a code-page-936 form), a user name already saved and a store that refuses are told in the
// window's hints, and the window stays open.
#pragma once

#include <string>

#include "basic_window.h"

class PanelLink;

// Hint texts of the editors.
inline constexpr wchar_t kHintNoAccount[] = L"请输入账号";
inline constexpr wchar_t kHintNoPassword[] = L"请输入密码";
inline constexpr wchar_t kHintAccountChars[] = L"账号含有无法保存的字符";
inline constexpr wchar_t kHintPasswordChars[] = L"密码含有无法保存的字符";
inline constexpr wchar_t kHintSaveFailed[] = L"保存失败，账号未保存";

// What the two editors share: shadow, title, password field, show-password button.
class FloatAccountEditor : public BasicWindow {
public:
    explicit FloatAccountEditor(PanelLink& link);
    DuiLib::CDuiString GetSkinFolder() override;
    void InitWindow() override;

    // Appends "-" and the site text to the title label.
    void SetTitleSite(const std::wstring& site);

protected:
    virtual void Save() = 0;
    virtual const wchar_t* AccountEditName() const = 0;
    // Shows the hint label with the text.
    static void ShowHint(DuiLib::CControlUI* hint, const wchar_t* text);
    void SetUpPasswordField();

    PanelLink& m_link;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pHintPwd = nullptr;
    DuiLib::CControlUI* m_pHintSave = nullptr;
    DuiLib::CEditUI* m_pAccount = nullptr;
    DuiLib::CEditUI* m_pPassword = nullptr;
    DuiLib::CControlUI* m_pShowPwd = nullptr;
    std::wstring m_site;

private:
    bool OnButton(void* argument);
    bool OnText(void* argument);
    virtual void OnTextChanged(const std::wstring& sender) = 0;
    virtual bool SavesOnReturn() const = 0;
};

class FloatAddWnd : public FloatAccountEditor {
public:
    explicit FloatAddWnd(PanelLink& link);
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;
    void Save() override;

private:
    const wchar_t* AccountEditName() const override { return L"edit_account"; }
    void OnTextChanged(const std::wstring& sender) override;
    bool SavesOnReturn() const override { return false; }

    DuiLib::CControlUI* m_pHintAccount = nullptr;
};

class FloatEditWnd : public FloatAccountEditor {
public:
    explicit FloatEditWnd(PanelLink& link);
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;
    // Keeps the site URL and the account and reads the account's saved password.
    void LoadAccount(const std::wstring& siteUrl, const std::wstring& account);
    void Save() override;

private:
    const wchar_t* AccountEditName() const override { return L"edit_Acount"; }
    void OnTextChanged(const std::wstring& sender) override;
    bool SavesOnReturn() const override { return true; }
    void ShowLoaded();

    std::wstring m_url;
    std::wstring m_account;
    std::wstring m_password;
};

// The text in the system's ANSI code page; empty when it cannot be converted.
std::string WStringToAnsi(const std::wstring& text);
