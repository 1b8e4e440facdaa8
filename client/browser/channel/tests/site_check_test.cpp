/*
 * Table-driven tests for IsPageOfSite and RegistrableDomain. Each row pairs a page address with a
 * site address and the fill decision expected, and the loop checks every row. The rows fix the
 * rules: host names compare without regard to case; paths, queries and ports are ignored;
 * subdomains of the site's registrable domain pass; and a site that names a scheme demands it.
 * Look-alike hosts, user-info tricks, bare suffixes, longer IP forms and malformed or
 * percent-encoded hosts are refused.
 */
#include <gtest/gtest.h>

#include "site_check.h"

namespace nqx::channel {
namespace {

// One row of the table; fill is the exact result IsPageOfSite must give for this page under this
// site.
struct SiteCase {
    const wchar_t* page;
    const wchar_t* site;
    bool fill;
};

TEST(SiteCheck, CredentialsGoOnlyToTheSiteOrItsSubdomains) {
    // The com.cn rows show that a site whose host is only a country second level covers itself
    // alone, not bank.com.cn. A site without a scheme accepts both http and https pages but not
    // ftp, and a page without a scheme never matches.
    const SiteCase cases[] = {
        {L"https://www.bank.com/login?next=1", L"https://www.bank.com/", true},
        {L"https://WWW.Bank.COM/login", L"https://www.bank.com", true},
        {L"https://login.bank.com/", L"https://www.bank.com/", true},
        {L"https://bank.com/", L"https://www.bank.com/", true},
        {L"https://www.bank.com:8443/", L"https://www.bank.com/", true},
        {L"https://pay.bank.com.cn/", L"https://www.bank.com.cn/", true},
        {L"https://mail.163.com/", L"https://www.163.com/", true},
        // Look-alikes that the site key or the site name alone would have let through.
        {L"https://www.bank.evil.example/", L"https://www.bank.com/", false},
        {L"https://www.bank.com.evil.example/", L"https://www.bank.com/", false},
        {L"https://evil.bank.net/", L"https://www.bank.com/", false},
        {L"https://www.bank.com@evil.example/", L"https://www.bank.com/", false},
        {L"https://notbank.com/", L"https://www.bank.com/", false},
        {L"https://other.com.cn/", L"https://www.bank.com.cn/", false},
        {L"https://bank.com.cn/", L"https://com.cn/", false},
        {L"https://com.cn/", L"https://com.cn/", true},
        // Scheme must be the site's.
        {L"http://www.bank.com/", L"https://www.bank.com/", false},
        {L"file://www.bank.com/", L"https://www.bank.com/", false},
        // A site written without a scheme stands for its web pages.
        {L"https://www.bank.com/login", L"www.bank.com/login", true},
        {L"http://m.bank.com/", L"www.bank.com", true},
        {L"ftp://www.bank.com/", L"www.bank.com/login", false},
        {L"https://www.bank.evil.example/", L"www.bank.com/login", false},
        {L"www.bank.com/login", L"www.bank.com/login", false},
        // Addresses match only themselves.
        {L"http://10.0.0.1/", L"http://10.0.0.1/login", true},
        {L"http://1.10.0.0.1/", L"http://10.0.0.1/", false},
        // Nothing to compare.
        {L"about:blank", L"https://www.bank.com/", false},
        {L"", L"https://www.bank.com/", false},
        {L"https://www.bank.com/", L"", false},
        {L"https://www..bank.com/", L"https://www.bank.com/", false},
        {L"https://www.b%61nk.com/", L"https://www.bank.com/", false},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every failing row is reported in one run; the message
    // prints both addresses because the table has no row index.
    for (const SiteCase& c : cases) {
        EXPECT_EQ(IsPageOfSite(c.page, c.site), c.fill)
            << "page " << testing::PrintToString(c.page) << " site " << testing::PrintToString(c.site);
    }
}

// RegistrableDomain keeps one label beyond a known two-level suffix such as com.cn or co.uk, or
// beyond a plain top-level domain. It returns single-label names and IP addresses unchanged.
TEST(SiteCheck, RegistrableDomainKeepsCountrySecondLevels) {
    EXPECT_EQ(RegistrableDomain(L"www.bank.com"), L"bank.com");
    // Any number of leading labels is dropped: a.b.bank.com.cn still gives bank.com.cn.
    EXPECT_EQ(RegistrableDomain(L"a.b.bank.com.cn"), L"bank.com.cn");
    EXPECT_EQ(RegistrableDomain(L"www.bank.co.uk"), L"bank.co.uk");
    EXPECT_EQ(RegistrableDomain(L"www.bank.de"), L"bank.de");
    EXPECT_EQ(RegistrableDomain(L"localhost"), L"localhost");
    EXPECT_EQ(RegistrableDomain(L"192.168.1.2"), L"192.168.1.2");
}

}  // namespace
}  // namespace nqx::channel
