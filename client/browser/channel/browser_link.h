// The client's one link to Internet Explorer: which tab is in front and its address, which
// recommended site that address belongs to and the accounts saved for it, and the two actions on a
// site: publishing a fill request through the browser channel and saving a new account.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser_channel.h"
#include "page_states.h"
#include "site_records.h"

class CSiteStore;
namespace nqx::channel {
class ChannelWriter;
}

class CBrowserLink {
public:
    // The open token as the link sees it: NQLComm's handle (NQLCOMM_NO_DEVICE when none) and the
    // serial number that names its account file.
    struct TokenView {
        void* device;
        std::wstring serial;
    };
    using TokenSource = std::function<TokenView()>;
    using AddressSource = std::function<std::wstring()>;

    // The process's link over CSiteStore::Instance and "common\SysRecommend.xml"; made on first
    // call, never destroyed. It sees no token until the client gives it a token source.
    static CBrowserLink* Instance();
    // A link over a given store and recommended list (tests, tools); the address of the page in
    // front comes from GetIEUrl unless set otherwise.
    CBrowserLink(CSiteStore* store, const std::string& recommendPath, TokenSource token);
    CBrowserLink(const CBrowserLink&) = delete;
    CBrowserLink& operator=(const CBrowserLink&) = delete;
    ~CBrowserLink();

    void SetTokenSource(TokenSource token);
    void SetAddressSource(AddressSource address);

    void OpenSharedObjects();

    static bool FindIETab();
    // The text of the browser's address box; empty when none is found or the browser does not answer.
    static std::wstring GetIEUrl();
    static bool IsOwnWindowForeground();

    // url: GBK. The first recommended site, in file order, with the same prefix and contained in
    // one another, or else with the same site name. True when one matched and a token is open.
    bool MatchSite(const std::string& url);
    // A matched site has accounts to offer only when the page is of that very site by the rule the
    // helper object fills by (IsPageOfSite): a look-alike address shows as a site without accounts.
    void GetPageState(int32_t& state, const std::string& url);
    // False, and no names, when the last page state's address is not of the matched site.
    bool GetAccountNames(std::vector<std::string>& names);
    std::wstring GetSiteText();
    // The URL of the recommended site matched last; empty, as the text, when the last address
    // matched none.
    std::wstring GetSiteUrl();
    // Publishes only when the page in front is of the matched site by scheme and host. True when
    // the request is in the channel.
    bool SendFillCommand(const std::wstring& account);
    // The store's result; the page is filled with the saved account.
    bool SaveAccount(const std::wstring& account, const std::wstring& password);
    // Takes the credentials out of the channel now (the panel was hidden).
    void WithdrawFill();

private:
    bool TokenOpen(TokenView& token) const;

    std::recursive_mutex lock_;
    std::unique_ptr<nqx::channel::ChannelWriter> channel_;
    std::wstring m_siteUrl;
    bool m_pageIsSite = false;  // the address of the last page state is of the matched site
    tagBHOFILLINFO m_fillInfo;
    tagBHOCOMMAND m_command;
    tagRECOMMEND_SITE m_matchedSite;
    std::vector<tagRECOMMEND_GROUP> m_groups;
    CSiteStore* store_;
    TokenSource token_;
    AddressSource address_;
};
