// The side panel's link in the client: the process's browser link and site store, both seeing the
// token that the client has open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser_link.h"
#include "panel_link.h"

class BrowserPanelLink : public PanelLink {
public:
    // The browser link gets the same token source, so that its page states and the panel's
    // account file always speak of one token.
    BrowserPanelLink(CBrowserLink& link, CSiteStore& store, CBrowserLink::TokenSource token);

    void OpenSharedObjects() override;
    bool FindIETab() override;
    std::wstring GetIEUrl() override;
    bool IsOwnWindowForeground() override;
    void GetPageState(int32_t& state, const std::string& url) override;
    bool GetAccountNames(std::vector<std::string>& names) override;
    std::wstring GetSiteText() override;
    std::wstring GetSiteUrl() override;
    bool SendFillCommand(const std::wstring& account) override;
    bool SaveAccount(const std::wstring& account, const std::wstring& password) override;
    void WithdrawFill() override;
    void* Device() override;
    std::string AccountFile() override;
    CSiteStore& Store() override;

private:
    CBrowserLink::TokenView Token() const;

    CBrowserLink& link_;
    CSiteStore& store_;
    CBrowserLink::TokenSource token_;
};
