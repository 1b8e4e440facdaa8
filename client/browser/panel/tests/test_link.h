// The browser link the tests give the side panel: it reads the test's browser window tree as the
// client's link reads Internet Explorer's (the address with a bounded wait), matches addresses with
// two recommended sites, keeps accounts in a real site store with a virtual token, and records the
// fill requests it would publish.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "panel_link.h"
#include "site_store.h"

namespace panel_test {

struct FillRequest {
    std::wstring account;
    std::string password;  // as decrypted from the store (GBK)
    std::wstring siteUrl;
};

struct TestSite {
    std::wstring text;
    std::wstring url;
    std::wstring accountId;
    std::wstring passwordId;
};

class TestLink : public PanelLink {
public:
    TestLink(CSiteStore& store, void* device, std::string accountFile);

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
    void* Device() override { return device_; }
    std::string AccountFile() override { return file_; }
    CSiteStore& Store() override { return store_; }

    std::vector<FillRequest> Fills();
    // From now on SendFillCommand publishes nothing and says so, as the client's link does for a
    // page that is not the site.
    void RefuseFills(bool refuse);
    void ClearFills();
    int channelOpens() const { return opens_; }
    // Withdrawals asked for since the last ClearFills.
    int Withdrawals();
    // The address the panel asked about last (GBK).
    std::string LastPageUrl();
    // The store keys of the bank site's accounts.
    static std::string UserKey();
    static std::string PasswordKey();

    static const TestSite kBank;
    static const TestSite kMail;

private:
    std::recursive_mutex lock_;
    CSiteStore& store_;
    void* device_;
    std::string file_;
    const TestSite* matched_ = nullptr;
    std::vector<FillRequest> fills_;
    int opens_ = 0;
    int withdrawals_ = 0;
    bool refuseFills_ = false;
    std::string lastPageUrl_;
};

}  // namespace panel_test
