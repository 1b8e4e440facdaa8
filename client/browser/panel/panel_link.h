// What the side panel asks of the browser link (the address bar of the browser in front, the
// recommended site its address matches, the fill request) and of the open token's account file.
// The client hands the panel one object for the life of the process; tests hand it their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_states.h"

class CSiteStore;

class PanelLink {
public:
    virtual ~PanelLink() = default;

    // Opens the browser channel; called once when the panel's manager is made.
    virtual void OpenSharedObjects() = 0;
    // An Internet Explorer tab is the foreground window's current page.
    virtual bool FindIETab() = 0;
    // The text of the browser's address box (read with a bounded wait), empty when none is found.
    virtual std::wstring GetIEUrl() = 0;
    // The foreground window is one of the panel's own windows ("AppSkin_" titles).
    virtual bool IsOwnWindowForeground() = 0;
    // Matches the address (GBK) with the recommended sites and asks the store about accounts.
    virtual void GetPageState(int32_t& state, const std::string& url) = 0;
    // The user names (GBK) saved for the matched site; false when there is nothing to ask.
    virtual bool GetAccountNames(std::vector<std::string>& names) = 0;
    // Text and URL of the recommended site matched last.
    virtual std::wstring GetSiteText() = 0;
    virtual std::wstring GetSiteUrl() = 0;
    // Publishes a fill request for that saved account of the matched site; false when nothing was
    // published (the page in front is not the site, no token, the channel refused).
    virtual bool SendFillCommand(const std::wstring& account) = 0;
    // Stores the account under the matched site, then fills the page with it; the store's result.
    virtual bool SaveAccount(const std::wstring& account, const std::wstring& password) = 0;
    // Takes a request no tab has taken, and the credentials with it, back out of the browser
    // channel (the panel hidden or closed, the chooser closed without a choice).
    virtual void WithdrawFill() = 0;

    // The open token (null or the no-device value when none) and its account file "SERIAL.xml"
    // (GBK; empty when no token is open), and the store that keeps that file.
    virtual void* Device() = 0;
    virtual std::string AccountFile() = 0;
    virtual CSiteStore& Store() = 0;
};
