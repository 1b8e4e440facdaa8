#include <gtest/gtest.h>

#include "site_check.h"

namespace nqx::channel {
namespace {

struct SiteCase {
    const wchar_t* page;
    const wchar_t* site;
    bool fill;
};

void ExpectCases(std::initializer_list<SiteCase> cases) {
    for (const SiteCase& c : cases) {
        EXPECT_EQ(IsPageOfSite(c.page, c.site), c.fill)
            << "page " << testing::PrintToString(std::wstring(c.page)) << " site "
            << testing::PrintToString(std::wstring(c.site));
    }
}

TEST(SiteCheck, CredentialsGoOnlyToTheSiteOrItsSubdomains) {
    ExpectCases({
        {L"https://www.bank.com/login?next=1", L"https://www.bank.com/", true},
        {L"https://login.bank.com/", L"https://www.bank.com/", true},
        {L"https://bank.com/", L"https://www.bank.com/", true},
        {L"https://pay.bank.com.cn/", L"https://www.bank.com.cn/", true},
        {L"https://mail.163.com/", L"https://www.163.com/", true},
        {L"https://www.bank.evil.example/", L"https://www.bank.com/", false},
        {L"https://www.bank.com.evil.example/", L"https://www.bank.com/", false},
        {L"https://evil.bank.net/", L"https://www.bank.com/", false},
        {L"https://notbank.com/", L"https://www.bank.com/", false},
        {L"https://other.com.cn/", L"https://www.bank.com.cn/", false},
        {L"https://bank.com.cn/", L"https://com.cn/", false},
        {L"https://com.cn/", L"https://com.cn/", true},
        // A site written without a scheme stands for its web pages.
        {L"https://www.bank.com/login", L"www.bank.com/login", true},
        {L"http://m.bank.com/", L"www.bank.com", true},
        {L"ftp://www.bank.com/", L"www.bank.com/login", false},
        {L"https://www.bank.evil.example/", L"www.bank.com/login", false},
        {L"www.bank.com/login", L"www.bank.com/login", false},
        // Addresses match only themselves.
        {L"http://10.0.0.1/", L"http://10.0.0.1/login", true},
        {L"http://1.10.0.0.1/", L"http://10.0.0.1/", false},
        {L"http://10.0.0.2/", L"http://10.0.0.1/", false},
        // Nothing to compare.
        {L"about:blank", L"https://www.bank.com/", false},
        {L"", L"https://www.bank.com/", false},
        {L"https://www.bank.com/", L"", false},
        {L"https://www..bank.com/", L"https://www.bank.com/", false},
    });
}

// Addresses dressed up to look like the site: the host is the one the browser goes to.
TEST(SiteCheck, LookAlikesOfTheSiteAreRefused) {
    ExpectCases({
        // User information with ";", ":", "@" and an escaped "@" before the real host.
        {L"https://www.bank.com;@evil.example/login", L"https://www.bank.com/", false},
        {L"https://www.bank.com:@evil.example/", L"https://www.bank.com/", false},
        {L"https://www.bank.com:443@evil.example/", L"https://www.bank.com/", false},
        {L"https://www.bank.com@evil.example/", L"https://www.bank.com/", false},
        {L"https://www.bank.com%40evil.example/", L"https://www.bank.com/", false},
        {L"https://www.bank.com%2Eevil.example/", L"https://www.bank.com/", false},
        {L"https://alice@www.bank.com/", L"https://www.bank.com/", true},
        {L"https://evil.example;@www.bank.com/", L"https://www.bank.com/", true},
        // Backslashes: the browser reads them as slashes.
        {L"https:\\\\evil.example\\www.bank.com", L"https://www.bank.com/", false},
        {L"https://evil.example\\@www.bank.com/", L"https://www.bank.com/", false},
        {L"https://www.bank.com\\@evil.example/", L"https://www.bank.com/", true},
        // Ports, trailing dots, upper case and escaped letters name the same host.
        {L"https://www.bank.com:8443/", L"https://www.bank.com/", true},
        {L"https://www.bank.com./login", L"https://www.bank.com/", true},
        {L"https://www.bank.com.evil.example./", L"https://www.bank.com/", false},
        {L"https://WWW.Bank.COM/login", L"https://www.bank.com", true},
        {L"https://www.b%61nk.com/", L"https://www.bank.com/", true},
        // Punycode and Unicode look-alikes are other names; one name in both forms is one host.
        {L"https://www.xn--bnk-6cd.com/", L"https://www.bank.com/", false},
        {L"https://www.b\u0430nk.com/", L"https://www.bank.com/", false},
        {L"https://www.bank.c\u043em/", L"https://www.bank.com/", false},
        {L"https://www.xn--fsqu00a.cn/", L"https://www.\u4f8b\u5b50.cn/", true},
        {L"https://pay.\u4f8b\u5b50.cn/", L"https://www.xn--fsqu00a.cn/", true},
        // The scheme must be the site's.
        {L"http://www.bank.com/", L"https://www.bank.com/", false},
        {L"file://www.bank.com/", L"https://www.bank.com/", false},
    });
}

// Sites under a suffix that many people share: neighbours are other people's sites.
TEST(SiteCheck, SiblingsUnderAPublicSuffixAreRefused) {
    ExpectCases({
        {L"https://bob.github.io/", L"https://alice.github.io/", false},
        {L"https://github.io/", L"https://alice.github.io/", false},
        {L"https://docs.alice.github.io/", L"https://alice.github.io/", true},
        {L"https://bob.blogspot.com/", L"https://alice.blogspot.com/", false},
        {L"https://evil.or.jp/", L"https://www.bank.or.jp/", false},
        {L"https://login.bank.or.jp/", L"https://www.bank.or.jp/", true},
        {L"https://evil.bj.cn/", L"https://www.bank.bj.cn/", false},
        {L"https://pay.bank.bj.cn/", L"https://www.bank.bj.cn/", true},
        {L"https://www.bank.co.uk/", L"https://login.bank.co.uk/", true},
        {L"https://evil.co.uk/", L"https://www.bank.co.uk/", false},
    });
}

}  // namespace
}  // namespace nqx::channel
