// Addresses through the platform's own parser (Wine's urlmon here) and the suffix list: the host
// the browser would go to, however the address dresses it up.
#include <gtest/gtest.h>

#include "public_suffix.h"
#include "web_url.h"

namespace nqx::weburl {
namespace {

struct OriginCase {
    const wchar_t* url;
    const wchar_t* scheme;  // null: refused
    const wchar_t* host;
    HostKind kind;
};

TEST(WebUrl, OriginIsTheHostTheBrowserGoesTo) {
    const OriginCase cases[] = {
        // User information ends at the last "@" whatever it holds; the host follows it.
        {L"https://www.bank.com;@evil.example/login", L"https", L"evil.example", HostKind::kName},
        {L"https://www.bank.com:@evil.example/", L"https", L"evil.example", HostKind::kName},
        {L"https://www.bank.com:443@evil.example/", L"https", L"evil.example", HostKind::kName},
        {L"https://www.bank.com@evil.example/", L"https", L"evil.example", HostKind::kName},
        {L"https://user%40x@www.bank.com/", L"https", L"www.bank.com", HostKind::kName},
        // An escaped "@" is no separator; a host holding one is no name.
        {L"https://www.bank.com%40evil.example/", nullptr, nullptr, HostKind::kName},
        {L"https://www.bank.com%00.evil.example/", nullptr, nullptr, HostKind::kName},
        // Escaped dots and letters are what the browser decodes them to.
        {L"https://www.bank.com%2Eevil.example/", L"https", L"www.bank.com.evil.example", HostKind::kName},
        {L"https://www.b%61nk.com/", L"https", L"www.bank.com", HostKind::kName},
        // Backslashes are slashes to the browser.
        {L"https://www.bank.com\\@evil.example/", L"https", L"www.bank.com", HostKind::kName},
        {L"https:\\\\evil.example\\www.bank.com", L"https", L"evil.example", HostKind::kName},
        // Ports, a trailing dot and upper case do not change the host.
        {L"https://www.bank.com:8443/a", L"https", L"www.bank.com", HostKind::kName},
        {L"https://www.bank.com./", L"https", L"www.bank.com", HostKind::kName},
        {L"HTTPS://WWW.BANK.COM/", L"https", L"www.bank.com", HostKind::kName},
        // International names in their punycode form, look-alike letters included.
        {L"https://www.\u4f8b\u5b50.cn/x", L"https", L"www.xn--fsqu00a.cn", HostKind::kName},
        {L"https://www.b\u0430nk.com/", L"https", L"www.xn--bnk-6cd.com", HostKind::kName},
        {L"https://xn--bnk-6cd.com/", L"https", L"xn--bnk-6cd.com", HostKind::kName},
        {L"http://10.0.0.1:8080/", L"http", L"10.0.0.1", HostKind::kAddress},
        {L"https://[::1]/", L"https", L"::1", HostKind::kAddress},
        // Nothing to compare.
        {L"https://www..bank.com/", nullptr, nullptr, HostKind::kName},
        {L"https://ex ample.com/", nullptr, nullptr, HostKind::kName},
        {L"about:blank", nullptr, nullptr, HostKind::kName},
        {L"www.bank.com/login", nullptr, nullptr, HostKind::kName},
        {L"", nullptr, nullptr, HostKind::kName},
    };
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
        const auto origin = OriginOf(c.url);
        ASSERT_EQ(origin.has_value(), c.scheme != nullptr);
        if (!origin) continue;
        EXPECT_EQ(origin->scheme, c.scheme);
        EXPECT_EQ(origin->host, c.host);
        EXPECT_EQ(origin->kind, c.kind);
    }
    // A NUL inside is refused, not read as the text before it.
    EXPECT_FALSE(OriginOf(std::wstring_view(L"https://www.bank.com\0.evil.example/", 35)));
}

TEST(WebUrl, SplitEndsWhereTheParserEndsTheAuthority) {
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
        {L"https://www.bank.com;@evil.example/login;x?a", L"https://www.bank.com;@evil.example",
         L"/login;x?a"},
        {L"https://www.bank.com?x=1", L"https://www.bank.com", L"/?x=1"},
        {L"https://www.bank.com/a;b?c;d#", L"https://www.bank.com", L"/a;b?c;d#"},
        {L"about:blank", L"", L"about:blank"},
    };
    for (const auto& [url, head, rest] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(url)));
        const auto parts = SplitAtAuthority(url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->head, head);
        EXPECT_EQ(parts->rest, rest);
    }
    EXPECT_FALSE(SplitAtAuthority(L"?query-only"));
}

TEST(PublicSuffix, RegistrableDomainFollowsTheList) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"www.bank.com", L"bank.com"},
        {L"a.b.bank.com.cn", L"bank.com.cn"},
        {L"www.bank.co.uk", L"bank.co.uk"},
        {L"pay.bank.bj.cn", L"bank.bj.cn"},
        {L"www.bank.or.jp", L"bank.or.jp"},
        {L"www.alice.github.io", L"alice.github.io"},
        {L"alice.blogspot.com", L"alice.blogspot.com"},
        {L"www.xn--fsqu00a.cn", L"xn--fsqu00a.cn"},
        // Suffixes themselves and unknown single labels have none.
        {L"com.cn", L""},
        {L"github.io", L""},
        {L"bj.cn", L""},
        {L"localhost", L""},
        {L"", L""},
        {L"WWW.BANK.COM", L""},
    };
    for (const auto& [host, domain] : cases)
        EXPECT_EQ(RegistrableDomain(host), domain) << testing::PrintToString(host);
}

}  // namespace
}  // namespace nqx::weburl
