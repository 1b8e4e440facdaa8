// The side panel's two views. FloatSupportWnd stands for a site with saved accounts: the count,
// fill at one click, the chooser, and the add, edit and delete windows that the chooser, the
// no-account view or the panel's menu ask for. FloatNOAccountWnd stands for a site without any
// and offers to add one. Their windows stay hidden: the manager shows their control trees ("h_root")
// inside its own window.
//
// Account actions arrive through BLSubject on whatever thread announces them (the chooser's short
// thread among others); the view hands them to the panel's thread, which owns every window the
// panel opens, and runs them there.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "basic_window.h"
#include "notify/subject.h"
#include "browser_notify.h"

class FloatWndMgr;
class FloatSelectWnd;
class PanelLink;

inline constexpr wchar_t kDeleteQuestion[] = L"是否删除该账号？";
inline constexpr wchar_t kClientTitle[] = L"Norqix";

class UIBaseWnd : public BasicWindow {
public:
    ~UIBaseWnd() override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFolder() override;
    // The view's root control, which the manager moves into its window; null when the skin lacks it.
    DuiLib::CControlUI* Root() const { return m_pRoot; }

protected:
    DuiLib::CControlUI* m_pRoot = nullptr;
};

class FloatSupportWnd : public UIBaseWnd, public Observer {
public:
    explicit FloatSupportWnd(PanelLink& link);
    LPCTSTR GetWindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    ~FloatSupportWnd() override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;
    int UpdateMessage(Subject* subject, UINT code, WPARAM wParam, LPARAM lParam) override;

    void SetManager(FloatWndMgr* manager) { m_pManager = manager; }
    void RefreshAccounts();
    // Fills the page with the account; when the link publishes nothing, the count says so until
    // the accounts are shown again.
    void FillWith(const std::wstring& account);
    // Each runs one modal window on the panel's thread and returns when it has closed.
    void AddAccount();
    void SelectAccount();
    void EditAccount(const std::wstring& account);
    void DeleteAccount(const std::wstring& account);
    const std::vector<std::string>& Names() const { return m_names; }

private:
    bool OnButton(void* argument);
    bool OnImageClick(void* argument);

    PanelLink& m_link;
    FloatWndMgr* m_pManager = nullptr;
    DuiLib::CControlUI* m_pAccountInfo = nullptr;
    std::vector<std::string> m_names;
    FloatSelectWnd* m_pChooser = nullptr;
    std::atomic<bool> m_bAddOpen{false};
    std::atomic<bool> m_bEditOpen{false};
};

class FloatNOAccountWnd : public UIBaseWnd {
public:
    LPCTSTR GetWindowClassName() const override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;

private:
    bool OnFill(void* argument);
};
