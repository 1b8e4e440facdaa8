// Accounts saved, found, changed and deleted with values encrypted by a virtual token.
#include <filesystem>

#include "site_text.h"
#include "token_fixture.h"

namespace {

using nqx::test::TokenStoreTest;

// The file as TinyXML writes it: four spaces per level, values as the token encrypted them.
std::string Site(const std::string& name, const std::string& title, const std::string& time,
                 const std::vector<std::string>& properties) {
    // Builds one site element exactly as saved: name, title and time in that order, each property
    // a self-closing element indented one level deeper.
    std::string text = "    <WebSite name=\"" + name + "\" title=\"" + title + "\" time=\"" + time + "\">\n";
    for (const std::string& p : properties) text += "        <Property " + p + " />\n";
    return text + "    </WebSite>\n";
}
std::string File(const std::string& sites) {
    return "<Websites>\n" + sites + "</Websites>\n";
}

// The same plain value encrypts to the same stored text, the other token gets nothing back from
// it, and both a missing device and a 600-byte value are refused with the empty text.
TEST_F(TokenStoreTest, ValuesAreEncryptedByTheTokenAndNeverStoredInClear) {
    const std::string stored = Enc("alice01");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(Enc("alice01"), stored);
    EXPECT_EQ(CSiteStore::DecryptValue(device_, stored), "alice01");
    EXPECT_EQ(CSiteStore::DecryptValue(other_, stored), "");
    EXPECT_EQ(CSiteStore::EncryptValue(NQLCOMM_NO_DEVICE, "alice01"), "");
    EXPECT_EQ(CSiteStore::EncryptValue(device_, std::string(600, 'x')), "");  // no room in 512 bytes
    Save("a.b.c/login", "alice01", "p\"<&>w");
    // Neither the user name nor the password, with its quote, angle brackets and ampersand,
    // appears in the file; no "&lt;" means the stored forms carry no character the XML writer must
    // escape.
    EXPECT_EQ(Text().find("alice01"), std::string::npos);
    EXPECT_EQ(Text().find("p\"<&>w"), std::string::npos);
    EXPECT_EQ(Text().find("&lt;"), std::string::npos);
}

TEST_F(TokenStoreTest, SavingWritesTheExpectedFile) {
    const std::string u1 = Enc("alice"), p1 = Enc("pw-one"), p2 = Enc("pw-two"), u2 = Enc("bob"),
                      p3 = Enc("pw-3");
    Save("a.b.c/login", "alice", "pw-one", "\xE7\xBD\x91");  // a UTF-8 title
    const std::string first =
        File(Site("a.b.c/login", "\xE7\xBD\x91", "0", {"PPPP_pwd=\"" + p1 + "\" TTTT_user=\"" + u1 + "\""}));
    EXPECT_EQ(Text(), first);
    Save("a.b.c/login?x=1", "alice", "pw-one");  // the same account again: nothing changes
    EXPECT_EQ(Text(), first);
    Save("x.b.y/home", "alice", "pw-two");  // the site name alone finds the site: new password in place
    EXPECT_EQ(Text(), File(Site("a.b.c/login", "\xE7\xBD\x91", "0",
                                {"PPPP_pwd=\"" + p2 + "\" TTTT_user=\"" + u1 + "\""})));
    // Two distinct accounts of one site stay in save order; a site with another address is
    // appended as its own element.
    Save("a.b.c/login", "bob", "pw-3");  // a new user: a second account of the same site
    Save("www.other.org/", "bob", "pw-3", "Other");
    EXPECT_EQ(Text(), File(Site("a.b.c/login", "\xE7\xBD\x91", "0",
                                {"PPPP_pwd=\"" + p2 + "\" TTTT_user=\"" + u1 + "\"",
                                 "PPPP_pwd=\"" + p3 + "\" TTTT_user=\"" + u2 + "\""}) +
                           Site("www.other.org/", "Other", "0",
                                {"PPPP_pwd=\"" + p3 + "\" TTTT_user=\"" + u2 + "\""})));
}

TEST_F(TokenStoreTest, AccountsAreFoundByTheirRules) {
    Save("a.b.c/login", "alice", "pw-a");
    Save("a.b.c/login", "bob", "pw-b");
    std::vector<std::string> names{"kept"};
    // Found names are appended after what the vector already held, in the order the accounts were
    // saved.
    EXPECT_TRUE(store_.GetAccountNames(device_, names, kFile, "a.b.c/login?x=1", "user"));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "alice", "bob"}));
    names.clear();
    // Same prefix but neither text begins the other: not for the account list.
    EXPECT_FALSE(store_.GetAccountNames(device_, names, kFile, "a.b.d/home", "user"));
    // Asking for the "pwd" field still matches the site but yields no names.
    EXPECT_TRUE(store_.GetAccountNames(device_, names, kFile, "a.b.c/login", "pwd"));
    EXPECT_TRUE(names.empty());  // passwords are never listed as names
    EXPECT_TRUE(store_.HasAccount(kFile, "x.b.y/home"));

    std::map<std::wstring, std::wstring> accounts{{L"old", L"x"}};
    // The earlier entry "old" is gone afterwards: ReadAccounts replaces the map's contents rather
    // than adding to them.
    EXPECT_TRUE(store_.ReadAccounts(device_, accounts, kFile, "a.b.c/login/next"));
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"alice", L"pw-a"}, {L"bob", L"pw-b"}}));
    EXPECT_FALSE(store_.ReadAccounts(device_, accounts, kFile, "a.b.d/home"));
    // The map is emptied even when no site matches and the call returns false.
    EXPECT_TRUE(accounts.empty());
    // Another token's accounts cannot be read: left out, the site still matched.
    EXPECT_TRUE(store_.ReadAccounts(other_, accounts, kFile, "a.b.c/login"));
    EXPECT_TRUE(accounts.empty());

    CSiteStore::KeyValues values;
    // Every field of the account whose TTTT_user decrypts to bob comes back decrypted under its
    // key, and the map's previous contents are replaced.
    store_.GetKeyValues(device_, values, kBare, "x.b.y/home", "TTTT_user", "bob");
    EXPECT_EQ(values, (CSiteStore::KeyValues{{"PPPP_pwd", "pw-b"}, {"TTTT_user", "bob"}}));
    // An unknown user and a token that cannot decrypt the stored values both leave the map empty.
    store_.GetKeyValues(device_, values, kBare, "a.b.c/login", "TTTT_user", "carol");
    EXPECT_TRUE(values.empty());
    store_.GetKeyValues(other_, values, kBare, "a.b.c/login", "TTTT_user", "bob");
    EXPECT_TRUE(values.empty());
}

TEST_F(TokenStoreTest, ChineseAccountsRoundTripInGbk) {
    // User and password are converted to GBK before saving; reading converts them back to UTF-16,
    // so the map compares wide Chinese text.
    const std::string user = WStringToString(L"张三"), password = WStringToString(L"密码123");
    Save("www.example.cn/", user, password);
    std::map<std::wstring, std::wstring> accounts;
    EXPECT_TRUE(store_.ReadAccounts(device_, accounts, kFile, "www.example.cn/"));
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"张三", L"密码123"}}));
}

TEST_F(TokenStoreTest, FieldIdentifiersWithSpacesAreEscapedAndBadKeysSaveNothing) {
    // A space in a field identifier is stored as "0000" in the attribute name and restored on
    // reading, so lookups by the spaced form still work.
    store_.WriteWebSite(device_, {{"PPPP_pass word", "pw"}, {"TTTT_user name", "alice"}}, kBare, "www.a.com/",
                        "A");
    EXPECT_NE(Text().find("TTTT_user0000name=\""), std::string::npos);
    std::vector<std::string> names;
    EXPECT_TRUE(store_.GetAccountNames(device_, names, kFile, "www.a.com/", "user name"));
    EXPECT_EQ(names, std::vector<std::string>{"alice"});
    CSiteStore::KeyValues values;
    store_.GetKeyValues(device_, values, kBare, "www.a.com/", "TTTT_user name", "alice");
    EXPECT_EQ(values, (CSiteStore::KeyValues{{"PPPP_pass word", "pw"}, {"TTTT_user name", "alice"}}));

    // A key from a downloaded list that would write markup of its own: nothing is saved.
    const std::string before = Text();
    // Each key is a quote-breaking, markup-carrying or digit-led attribute name, or empty; for
    // every one the file must stay byte for byte as before.
    for (const char* key : {"TTTT_u\" x=\"1", "TTTT_a>b", "TTTT_a/b", "1abc", ""}) {
        store_.WriteWebSite(device_, {{"PPPP_p", "pw"}, {key, "eve"}}, kBare, "www.b.com/", "B");
        EXPECT_EQ(Text(), before) << key;
    }
}

TEST_F(TokenStoreTest, UpdateChangesOnlyTheNamedAccountsPassword) {
    // Alice's password equals bob's user name, so the update must match on the user field only.
    Save("www.a.com/login", "alice", "bob");  // alice's password equals the other user's name
    Save("www.a.com/login", "bob", "pw-b");
    // The URL differs from the saved one but still finds the site; only bob's password changes.
    EXPECT_TRUE(store_.UpdateAccount(device_, kFile, "www.a.com/x", "bob", "new-b"));
    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store_.ReadAccounts(device_, accounts, kFile, "www.a.com/login"));
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"alice", L"bob"}, {L"bob", L"new-b"}}));
    // Refused: a user without an account, a URL with another prefix, and a token that cannot
    // decrypt the stored users.
    EXPECT_FALSE(store_.UpdateAccount(device_, kFile, "www.a.com/x", "carol", "pw"));
    EXPECT_FALSE(store_.UpdateAccount(device_, kFile, "mail.a.com/x", "bob", "pw"));  // another prefix
    EXPECT_FALSE(store_.UpdateAccount(other_, kFile, "www.a.com/x", "bob", "pw"));
}

TEST_F(TokenStoreTest, DeleteRemovesTheNamedAccountAndTheEmptySite) {
    Save("www.a.com/login", "alice", "bob");
    Save("www.a.com/login", "bob", "pw-b");
    Save("www.z.com/", "zed", "pw-z", "Z");
    // Deleting bob through another URL of the same site leaves only alice.
    EXPECT_TRUE(store_.DeleteAccount(device_, kFile, "www.a.com/other", "bob"));
    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store_.ReadAccounts(device_, accounts, kFile, "www.a.com/login"));
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"alice", L"bob"}}));
    EXPECT_FALSE(store_.DeleteAccount(device_, kFile, "www.a.com/login", "bob"));
    EXPECT_TRUE(store_.DeleteAccount(device_, kFile, "www.a.com/login", "alice"));
    // Once its last account is gone the whole site element is removed, leaving only the other
    // site.
    EXPECT_EQ(Text(), File(Site("www.z.com/", "Z", "0",
                                {"PPPP_pwd=\"" + Enc("pw-z") + "\" TTTT_user=\"" + Enc("zed") + "\""})));
    EXPECT_FALSE(store_.HasAccount(kFile, "www.a.com/login"));
}

TEST_F(TokenStoreTest, GetKeyValuesCreatesAMissingFileEmpty) {
    CSiteStore::KeyValues values{{"old", "x"}};
    store_.GetKeyValues(device_, values, kBare, "www.a.com/", "TTTT_user", "alice");
    EXPECT_TRUE(values.empty());
    // A missing file is created holding only the empty root element, and the map it was given is
    // cleared.
    EXPECT_EQ(Text(), "<Websites />\n");
}

// A new password is the account's, whatever the site's other accounts hold.
TEST_F(TokenStoreTest, PasswordChangesAreKeptWhateverOtherAccountsHold) {
    using Accounts = std::map<std::wstring, std::wstring>;
    // Each case stores accounts in the given order, then writes one account's new password and
    // lists what every account holds afterwards.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> stored;  // user, password, in order
        std::string user, password;
        Accounts expected;
    } cases[] = {
        {"a later account already has the new password",
         {{"alice", "pw-a"}, {"bob", "pw-b"}},
         "alice",
         "pw-b",
         {{L"alice", L"pw-b"}, {L"bob", L"pw-b"}}},
        {"two later accounts have it",
         {{"alice", "pw-a"}, {"bob", "pw-b"}, {"carol", "pw-b"}},
         "alice",
         "pw-b",
         {{L"alice", L"pw-b"}, {L"bob", L"pw-b"}, {L"carol", L"pw-b"}}},
        {"an earlier account has it",
         {{"bob", "pw-b"}, {"alice", "pw-a"}},
         "alice",
         "pw-b",
         {{L"alice", L"pw-b"}, {L"bob", L"pw-b"}}},
        {"another account's password is the user name",
         {{"alice", "pw-a"}, {"bob", "alice"}},
         "alice",
         "new",
         {{L"alice", L"new"}, {L"bob", L"alice"}}},
        {"the last account changes",
         {{"alice", "pw-a"}, {"bob", "pw-b"}},
         "bob",
         "pw-a",
         {{L"alice", L"pw-a"}, {L"bob", L"pw-a"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own site address, so the accounts of one case cannot affect another.
        const std::string url = "www.site" + std::to_string(++n) + ".com/login";
        for (const auto& [user, password] : c.stored) Save(url, user, password);
        // Every case expects only the named user's password to change, even when another account
        // already holds the new value or holds the user's name.
        EXPECT_TRUE(store_.WriteWebSite(device_, {{"PPPP_pwd", c.password}, {"TTTT_user", c.user}}, kBare,
                                        url, "Title"))
            << c.what;
        Accounts accounts;
        ASSERT_TRUE(store_.ReadAccounts(device_, accounts, kFile, url)) << c.what;
        EXPECT_EQ(accounts, c.expected) << c.what;
    }
}

// An identifier holding "0000" comes back from GetKeyValues with a space there; looked up in
// escaped form it is still found, so the password is filled rather than an empty text.
TEST_F(TokenStoreTest, FieldsAreFoundByTheirEscapedKeys) {
    // "PPPP_pass0000" holds the escape text itself and "TTTT_id 1" a real space; both are stored
    // with "0000".
    ASSERT_TRUE(store_.WriteWebSite(device_, {{"PPPP_pass0000", "pw"}, {"TTTT_id 1", "alice"}}, kBare,
                                    "www.a.com/", "A"));
    CSiteStore::KeyValues values;
    store_.GetKeyValues(device_, values, kBare, "www.a.com/", "TTTT_id 1", "alice");
    ASSERT_EQ(values.size(), 2u);
    // The stored "PPPP_pass0000" unescapes to "PPPP_pass ", so the literal key is absent from the
    // map.
    EXPECT_EQ(values.count("PPPP_pass0000"), 0u);  // as handed back: unescaped
    for (const auto& [key, expected] :
         std::vector<std::pair<std::string, std::string>>{{"PPPP_pass0000", "pw"},
                                                          {"PPPP_pass ", "pw"},
                                                          {"TTTT_id 1", "alice"},
                                                          {"TTTT_id00001", "alice"}}) {
        // FindStoredField escapes both sides, so "PPPP_pass0000" and "PPPP_pass " both reach "pw",
        // and "TTTT_id 1" and "TTTT_id00001" both reach "alice".
        const std::string* value = FindStoredField(values, key);
        ASSERT_NE(value, nullptr) << key;
        EXPECT_EQ(*value, expected) << key;
    }
    // "PPPP_pass" lacks the escaped space and "PPPP_pass00000" has one zero too many, so neither
    // escapes to the stored name.
    EXPECT_EQ(FindStoredField(values, "PPPP_pass"), nullptr);
    EXPECT_EQ(FindStoredField(values, "PPPP_pass00000"), nullptr);
}

}  // namespace
