// The matching rules as one table: each row is a stored site, a page and what every rule says.
#include <gtest/gtest.h>

#include "site_match.h"

namespace {

using nqx::site::LooseMatch;
using nqx::site::PrefixAndContainment;
using nqx::site::PrefixOrName;
using nqx::site::SamePrefix;

struct Case {
    const char* stored;
    const char* page;
    bool samePrefix, contained, loose, prefixOrName;
};

const Case kCases[] = {
    // the same site, longer page address
    {"a.b.c/login", "a.b.c/login?x=1", true, true, true, true},
    // same prefix and site name, but neither text begins the other
    {"a.b.c/login", "a.b.d/home", true, false, true, true},
    // only the site name in common
    {"a.b.c/login", "x.b.y/home", false, false, true, true},
    // hosts
    {"www.example.com/", "www.example.com/", true, true, true, true},
    {"www.example.com", "www.other.com", false, false, false, false},
    // sub-domains: another first label keeps the site name only
    {"www.example.com/login", "mail.example.com/login", false, false, true, true},
    // a deeper sub-domain shifts the labels: nothing in common
    {"example.com/login", "www.example.com/login", false, false, false, false},
    // schemes are text: the prefix differs, the site name does not
    {"http://www.example.com/", "https://www.example.com/", false, false, true, true},
    // ports are text too
    {"www.example.com:8080/a", "www.example.com:8080/a/b", true, true, true, true},
    {"www.example.com/a", "www.example.com:8080/a", true, false, true, true},
    // paths: the shorter must begin the longer
    {"www.example.com/login", "www.example.com/log", true, true, true, true},
    {"www.example.com/login", "www.example.com/user", true, false, true, true},
    // case matters everywhere
    {"www.example.com/", "WWW.example.com/", false, false, true, true},
    {"www.example.com/", "www.EXAMPLE.com/", false, false, false, false},
    {"www.example.com/Login", "www.example.com/login", true, false, true, true},
    // shared second labels stand for the whole address
    {"a.sina.com.cn/login", "b.sina.com.cn/login", false, false, false, false},
    {"a.sina.com.cn/login", "a.sina.com.cn/login", true, true, true, true},
    {"a.Sina.com/", "b.Sina.com/", false, false, true, true},
    // no dot, a dot at the end
    {"localhost", "localhost/x", false, false, false, false},
    {"localhost", "localhost", true, true, true, true},
    {"host.", "host./x", false, false, false, false},
    // empty texts
    {"", "", true, true, true, true},
    {"", "a.b.c", false, false, false, false},
};

TEST(SiteMatch, RulesAgreeWithTheTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.stored) + " | " + c.page);
        const std::string_view s = c.stored, p = c.page;
        EXPECT_EQ(SamePrefix(s, p), c.samePrefix);
        EXPECT_EQ(PrefixAndContainment(s, p), c.contained);
        EXPECT_EQ(LooseMatch(s, p), c.loose);
        EXPECT_EQ(PrefixOrName(s, p), c.prefixOrName);
        // Every rule is symmetric, and the wide form decides alike.
        EXPECT_EQ(LooseMatch(p, s), c.loose);
        EXPECT_EQ(PrefixAndContainment(p, s), c.contained);
        const std::wstring ws(s.begin(), s.end()), wp(p.begin(), p.end());
        EXPECT_EQ(LooseMatch(std::wstring_view(ws), std::wstring_view(wp)), c.loose);
        EXPECT_EQ(PrefixAndContainment(std::wstring_view(ws), std::wstring_view(wp)), c.contained);
    }
}

TEST(SiteMatch, PrefixAndSiteNameOfExamples) {
    const struct {
        const char* url;
        const char* prefix;
        const char* name;
    } kTexts[] = {
        {"a.b.c/d.e", "a.b", "b"},
        {"a.b/c", "a.b/c", "b/c"},
        {"abc", "abc", "abc"},
        {"abc.", "abc.", "abc."},
        {"a.b.c", "a.b", "b"},
        {"a.sina.c", "a.sina", "a.sina.c"},
        {"x.zhaopin.com", "x.zhaopin", "x.zhaopin.com"},
        {"x.liepin.com", "x.liepin", "x.liepin.com"},
        {"x.jobcn.com", "x.jobcn", "x.jobcn.com"},
        {"x.jobcnx.com", "x.jobcnx", "jobcnx"},
        {".b.c", ".b", "b"},
        {"a..c", "a.", ""},
    };
    for (const auto& t : kTexts) {
        SCOPED_TRACE(t.url);
        EXPECT_EQ(GetUrlPrefix(std::string(t.url)), t.prefix);
        EXPECT_EQ(GetSiteName(std::string(t.url)), t.name);
    }
    EXPECT_EQ(GetUrlPrefix(std::wstring(L"登录.例子.中国/x")), L"登录.例子");
    EXPECT_EQ(GetSiteName(std::wstring(L"登录.例子.中国/x")), L"例子");
}

}  // namespace
