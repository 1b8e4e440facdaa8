// The site feedback page (UI_UserFeedback): report a web site that quick login should fill, and
// see the sites reported before; and its popup with the maker's QR code (UserFeedbackQR).
#pragma once

#include <string>
#include <vector>

#include "basic_window.h"
#include "hosted_window.h"
#include "site_store_access.h"
#include "threading/window_tasks.h"

// Why a typed address is not sent; empty when it may be sent.
std::wstring FeedbackRefusal(const std::wstring& url, const std::vector<FeedbackSite>& reported);

class UI_UserFeedback : public HostedWindow {
public:
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override;
    void RefreshList() override;

    bool OnNotify(void* notification);
    // Sends the typed address to the cloud off the window's thread; the button is off until the
    // answer is back, so one report runs at a time.
    void Submit();

    DuiLib::CControlUI* l_defaultInfo = nullptr;
    DuiLib::CListUI* list_user = nullptr;
    DuiLib::CControlUI* l_HintInfo = nullptr;
    DuiLib::CEditUI* edit_url = nullptr;
    DuiLib::CControlUI *btn_Return = nullptr, *btn_commit = nullptr, *btn_QR = nullptr;
    std::vector<FeedbackSite> m_sites;

private:
    void OnSubmitted(bool accepted);
    WindowTasks m_tasks;  // last: its replies are dropped before the controls go
};

class UserFeedbackQR : public BasicWindow {
public:
    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;

private:
    bool OnClose(void* notification);
};
