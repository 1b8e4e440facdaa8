// The fill engine against pages in memory: which elements get the user name and password, which
// hint elements are clicked, and which pages and frames get nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fill_engine.h"
#include "memory_page.h"

namespace nqx::bho {
namespace {

using test::ElementDesc;
using test::MemoryPage;
using test::PageLog;
using Events = std::vector<std::wstring>;

// The request's site as the record carries it (narrow GBK text) and the tab's address as the
// engine receives it (wide text).
constexpr char kBankUrl[] = "https://www.bank.com/login";
constexpr wchar_t kBankPage[] = L"https://www.bank.com/login";

// Builds a request for kBankUrl that locates the user name by id "user" and the password by id
// "pwd". The edit, when given, runs after these defaults and overrides them.
tagBHOFILLINFO Record(const std::function<void(tagBHOFILLINFO&)>& edit = nullptr) {
    tagBHOFILLINFO r;
    std::memset(&r, 0, sizeof(r));
    r.code = FILL_CODE_REQUEST;
    channel::PutField(r.url, kBankUrl);
    channel::PutField(r.site_type, "0");
    channel::PutField(r.account_id_type, "0");
    channel::PutField(r.account_id, "user");
    channel::PutField(r.password_id_type, "0");
    channel::PutField(r.password_id, "pwd");
    channel::PutField(r.account, "alice");
    channel::PutField(r.password, "pw1");
    if (edit) edit(r);
    return r;
}

// An input with the given type and id; its name and class default to empty, and it has no style.
ElementDesc Input(const wchar_t* type, const wchar_t* id, const wchar_t* name = L"",
                  const wchar_t* cls = L"") {
    return ElementDesc{L"INPUT", std::wstring(type), id, name, cls, false};
}

// A form, a text input (id user, name u, class c-user) and a password input (id pwd, name p, class
// c-pwd), so that every locator kind has a value to match.
const std::vector<ElementDesc> kLoginForm = {
    {L"FORM", std::nullopt, L"f", L"", L"", false},
    Input(L"text", L"user", L"u", L"c-user"),
    Input(L"password", L"pwd", L"p", L"c-pwd"),
};

// Fills a memory page built from the elements at pageUrl and returns the logged events, such as
// "value user=alice" for a value set on the element whose id is user.
Events Fill(const tagBHOFILLINFO& record, std::vector<ElementDesc> elements,
            const wchar_t* pageUrl = kBankPage) {
    PageLog log;
    MemoryPage page(std::move(elements), log);
    const FillRequest request(record);
    FillLoginForm(request, pageUrl, page);
    return log.events;
}

struct FillCase {
    const char* what;
    std::function<void(tagBHOFILLINFO&)> edit;
    std::vector<ElementDesc> elements;
    Events expected;
};

TEST(FillEngine, FindsTheFieldsByEachLocatorKindAndCase) {
    const std::vector<FillCase> cases = {
        {"by id, empty kind",
         [](auto& r) { channel::PutField(r.account_id_type, ""); },
         kLoginForm,
         {L"value user=alice", L"value pwd=pw1"}},
        {"by name",
         [](auto& r) {
             // Kind 1 matches the name attribute, here u and p.
             channel::PutField(r.account_id_type, "1");
             channel::PutField(r.account_id, "u");
             channel::PutField(r.password_id_type, "1");
             channel::PutField(r.password_id, "p");
         },
         kLoginForm,
         {L"value user=alice", L"value pwd=pw1"}},
        {"by class",
         [](auto& r) {
             // Kind 2 matches the class; the password keeps its id locator.
             channel::PutField(r.account_id_type, "2");
             channel::PutField(r.account_id, "c-user");
         },
         kLoginForm,
         {L"value user=alice", L"value pwd=pw1"}},
        {"an unknown kind locates nothing",
         [](auto& r) { channel::PutField(r.account_id_type, "7"); },
         kLoginForm,
         {L"value pwd=pw1"}},
        {"locators are case-sensitive",
         [](auto& r) { channel::PutField(r.account_id, "User"); },
         kLoginForm,
         {L"value pwd=pw1"}},
        {"upper-case types and tags, and e-mail inputs, are filled",
         nullptr,
         {ElementDesc{L"input", std::wstring(L"TEXT"), L"user", L"", L"", false}, Input(L"PASSWORD", L"pwd"),
          Input(L"email", L"user")},
         {L"value user=alice", L"value pwd=pw1", L"value user=alice"}},
        {"mixed-case types and tags are not inputs",
         nullptr,
         {Input(L"Text", L"user"), Input(L"Password", L"pwd"),
          ElementDesc{L"Input", std::wstring(L"text"), L"user", L"", L"", false}},
         {}},
        {"an input without a type is skipped",
         nullptr,
         {ElementDesc{L"INPUT", std::nullopt, L"user", L"", L"", false}, Input(L"password", L"pwd")},
         {L"value pwd=pw1"}},
        {"no password stored fills the user name only",
         [](auto& r) { channel::PutField(r.password, ""); },
         kLoginForm,
         {L"value user=alice"}},
        {"a GBK user name arrives intact",
         [](auto& r) { channel::PutField(r.account, "\xD5\xC5\xC8\xFD"); },
         kLoginForm,
         {L"value user=\u5F20\u4E09", L"value pwd=pw1"}},
        {"another site type fills nothing",
         [](auto& r) { channel::PutField(r.site_type, "5"); },
         kLoginForm,
         {}},
    };
    // Each case edits a fresh record on a fresh page, and its label is printed on failure.
    for (const FillCase& c : cases) EXPECT_EQ(Fill(Record(c.edit), c.elements), c.expected) << c.what;
}

TEST(FillEngine, ClicksHintElementsThatHaveAStyleToRemove) {
    // The account hint is a DIV found by id "tip-user"; the password hint is found by class (kind
    // 2) "tip-pwd".
    const auto hints = [](auto& r) {
        channel::PutField(r.hint_account_type, "div");
        channel::PutField(r.hint_account_id_type, "0");
        channel::PutField(r.hint_account_id, "tip-user");
        channel::PutField(r.hint_password_type, "div");
        channel::PutField(r.hint_password_id_type, "2");
        channel::PutField(r.hint_password_id, "tip-pwd");
    };
    // Two elements carry the class tip-pwd, but only the styled SPAN is expected to log events.
    const std::vector<ElementDesc> page = {
        {L"DIV", std::nullopt, L"tip-user", L"", L"", true},
        {L"SPAN", std::nullopt, L"x", L"", L"tip-pwd", true},
        {L"DIV", std::nullopt, L"", L"", L"tip-pwd", false},  // no style: neither clicked nor focused
        Input(L"text", L"user"),
        Input(L"password", L"pwd"),
    };
    // Each styled hint logs style, click and focus in that order, and all hints come before the
    // two values.
    EXPECT_EQ(Fill(Record(hints), page),
              (Events{L"style tip-user", L"click tip-user", L"focus tip-user", L"style x", L"click x",
                      L"focus x", L"value user=alice", L"value pwd=pw1"}));

    // A hint of type "input" is looked for on the text input just filled.
    const auto inputHint = [](auto& r) {
        channel::PutField(r.hint_account_type, "input");
        channel::PutField(r.hint_account_id, "user");
    };
    // The page holds only a styled text input, and its hint events must follow its value.
    ElementDesc styled = Input(L"text", L"user");
    styled.hasStyle = true;
    EXPECT_EQ(Fill(Record(inputHint), {styled}),
              (Events{L"value user=alice", L"style user", L"click user", L"focus user"}));
}

TEST(FillEngine, FillsOnlyPagesOfTheRequestedSite) {
    EXPECT_EQ(Fill(Record(), kLoginForm, L"https://login.bank.com/"),
              (Events{L"value user=alice", L"value pwd=pw1"}));
    EXPECT_TRUE(Fill(Record(), kLoginForm, L"https://www.bank.evil.example/login").empty());
    EXPECT_TRUE(Fill(Record(), kLoginForm, L"http://www.bank.com/login").empty());
    // A record published for another site meanwhile is not typed into this page.
    EXPECT_TRUE(
        Fill(Record([](auto& r) { channel::PutField(r.url, "https://mail.example.org/"); }), kLoginForm)
            .empty());
    // A record whose URL is not GBK names no site.
    EXPECT_TRUE(
        Fill(Record([](auto& r) { channel::PutField(r.url, "https://www.bank.com/\xFF"); }), kLoginForm)
            .empty());
}

TEST(FillEngine, FramesModeFillsOnlyFramesOfTheSite) {
    PageLog log;
    MemoryPage page(kLoginForm, log);  // the top document's own inputs are not filled in this mode
    // Nothing goes to the evil frame. The sso frame's text and password inputs are filled, but not
    // its e-mail input.
    page.AddFrame(L"https://evil.example/steal", {Input(L"text", L"user"), Input(L"password", L"pwd")});
    page.AddFrame(L"https://sso.bank.com/frame",
                  {Input(L"text", L"user"), Input(L"email", L"user"), Input(L"password", L"pwd")});
    const FillRequest request(Record([](auto& r) {
        channel::PutField(r.site_type, "1");
        channel::PutField(r.hint_account_type, "input");
        channel::PutField(r.hint_account_id, "user");
    }));
    FillLoginForm(request, kBankPage, page);
    // No e-mail input and no hint click after the user name in a frame.
    EXPECT_EQ(log.events, (Events{L"value user=alice", L"value pwd=pw1"}));
}

TEST(FillEngine, LocationUrlIsCutAsTheTabComparesIt) {
    // Each pair is an address and the cut the engine must produce. A query or ';' parameters after
    // the path are dropped, and a single final '#' is dropped, so "##" keeps one. A '?' that ends
    // the host leaves "/" as the path, while a ';' inside the authority stays. Text with no scheme
    // stays as it is, and so does an empty string.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"https://www.bank.com/login?next=/home", L"https://www.bank.com/login"},
        {L"https://www.bank.com/login;jsessionid=1?x", L"https://www.bank.com/login"},
        {L"https://www.bank.com/login#", L"https://www.bank.com/login"},
        {L"https://www.bank.com/login##", L"https://www.bank.com/login#"},
        {L"?query-only", L"?query-only"},
        {L"", L""},
        // Never inside the authority: the host stays the one the browser shows.
        {L"https://www.bank.com;@evil.example/login;x", L"https://www.bank.com;@evil.example/login"},
        {L"https://www.bank.com?@evil.example/", L"https://www.bank.com/"},
        {L"https://www.bank.com/?;@evil.example/", L"https://www.bank.com/"},
    };
    // The address is printed on failure.
    for (const auto& [url, cut] : cases) EXPECT_EQ(CutLocationUrl(url), cut) << testing::PrintToString(url);
}

TEST(FillEngine, UserInformationBeforeTheHostFillsNothing) {
    // Text that ends in ';' or ':' or an encoded '@' before another host must fill nothing after
    // cutting.
    for (const wchar_t* url :
         {L"https://www.bank.com;@evil.example/login", L"https://www.bank.com:@evil.example/login",
          L"https://www.bank.com%40evil.example/login"}) {
        EXPECT_EQ(Fill(Record(), kLoginForm, CutLocationUrl(url).c_str()), Events{})
            << testing::PrintToString(url);
    }
    // A plain user name before the bank's own host still fills once the address is cut.
    EXPECT_EQ(Fill(Record(), kLoginForm, CutLocationUrl(L"https://alice@www.bank.com/login;x?y").c_str()),
              (Events{L"value user=alice", L"value pwd=pw1"}));
}

}  // namespace
}  // namespace nqx::bho
