// The account store's logic over a real file, with a stand-in for the token's item encryption.
// The same operations run against the virtual token in the facade's tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "prefstore.h"
#include "account_store.h"
#include "fake_cipher.h"
#include "prefstore/account_xml.h"
#include "prefstore/xml_file.h"
#include "file_text.h"
#include "temp_folder.h"

namespace pf = nqx::prefstore;
namespace fs = std::filesystem;
using Fields = pf::AccountStore::Fields;

namespace {

// Each test gets a fresh folder holding the store path NQX.xml and an AccountStore over that path
// and cipher_. Members initialise in declaration order, so folder_ and path_ are ready before
// store_ is built from them.
class AccountStoreTest : public ::testing::Test {
protected:
    // These read and write the raw bytes, so tests can compare exact text or search it for clear
    // values.
    std::string FileText() const { return nqx::test::ReadFileBytes(path_); }
    void WriteFile(const std::string& text) { nqx::test::WriteFileBytes(path_, text); }

    // The stored file, parsed; fails the test when it no longer parses.
    TiXmlDocument Parsed() const {
        TiXmlDocument doc;
        // EXPECT rather than ASSERT lets the function still return, with an empty document, when
        // parsing fails.
        EXPECT_EQ(pf::LoadXmlFile(path_, doc), pf::XmlLoad::kLoaded);
        return doc;
    }
    // The sites of the stored file, valid until the next call.
    std::vector<const TiXmlElement*> Sites() {
        std::vector<const TiXmlElement*> sites;
        // The document is kept in parsed_ because the returned pointers point into it. Calling
        // Sites again replaces parsed_ and leaves earlier pointers dangling.
        parsed_ = Parsed();
        const TiXmlElement* root = parsed_.RootElement();
        for (const TiXmlElement* e = root ? root->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement()) {
            sites.push_back(e);
        }
        return sites;
    }
    static int CountAccounts(const TiXmlElement* site) {
        int n = 0;
        // Only Property children are counted, so any other child element of a site is ignored.
        for (const TiXmlElement* e = site->FirstChildElement("Property"); e;
             e = e->NextSiblingElement("Property"))
            ++n;
        return n;
    }
    std::string Plain(const char* stored) {
        // A missing attribute is decrypted as empty text. The marker for an undecryptable value
        // makes the comparison fail visibly rather than match.
        std::optional<std::string> p = cipher_.Decrypt(stored ? stored : "");
        return p ? *p : "<undecryptable>";
    }

    // Marks the file with an old time, so a later save shows in its time.
    FILETIME AgeFile() {
        // The last-write time is set to a fixed value, leaving creation and access times
        // untouched. A save that really writes changes that time, so FileTimeIs(old) proves no
        // write happened.
        FILETIME old{0x12345678, 0x01D00000};
        HANDLE h = ::CreateFileW(path_.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        ::SetFileTime(h, nullptr, nullptr, &old);
        ::CloseHandle(h);
        return old;
    }
    bool FileTimeIs(FILETIME t) const {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ::GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data);
        return data.ftLastWriteTime.dwLowDateTime == t.dwLowDateTime &&
               data.ftLastWriteTime.dwHighDateTime == t.dwHighDateTime;
    }
    bool OnlyTheStoreInFolder() const {
        // A count of exactly 1 means only the store file; a temporary file left by the atomic
        // replace would make it 2.
        return std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()) == 1;
    }

    nqx::test::TempFolder folder_;
    // The file does not exist at the start of each test; the store creates it on demand.
    std::wstring path_ = folder_ / L"NQX.xml";
    nqx::test::FakeCipher cipher_;
    pf::AccountStore store_{path_, cipher_};
    TiXmlDocument parsed_;
};

// Every value here is six bytes or more, so a new site stores both fields, and the two accounts
// differ in both fields.
const Fields kAlice{{"TTTT_user", "alice01"}, {"PPPP_pass", "secret-1"}};
const Fields kBob{{"TTTT_user", "bob0001"}, {"PPPP_pass", "hunter22"}};

}  // namespace

// In " a  b" the leading space and each of the two inner spaces become "0000". In "id00000" the
// first four zeros from the left turn into one space, leaving "id 0".
TEST(XmlKey, SpacesBecomeFourZerosAndBack) {
    EXPECT_EQ(pf::EscapeXmlKey("user name"), "user0000name");
    EXPECT_EQ(pf::EscapeXmlKey(" a  b"), "0000a00000000b");
    EXPECT_EQ(pf::UnescapeXmlKey("user0000name"), "user name");
    EXPECT_EQ(pf::UnescapeXmlKey("id00000"), "id 0");  // a key holding "0000" does not come back
}

// A name must start with a letter, '_' or a byte of 127 or more, so the fourth name passes.
// Digits, '-', '.' and ':' are allowed only after the first byte, and a space fails, which is why
// keys are escaped first.
TEST(XmlKey, NamesThatTinyXmlCanReadBack) {
    for (const char* ok : {"TTTT_user", "_x", "a-b.c:d", "user0000name", "\xd3\xc3\xbb\xa7", "x1"}) {
        EXPECT_TRUE(pf::IsXmlName(ok)) << ok;
    }
    for (const char* bad : {"", "1st", "-x", ".x", "a=b", "a<b", "a\"b", "a/b", "a b", "a\tb"}) {
        EXPECT_FALSE(pf::IsXmlName(bad)) << bad;
    }
}

// "abc" has three bytes and is dropped, while "alice1" has exactly six and is kept, so this checks
// the boundary. A new site starts with time "0", and the clear text must not appear anywhere in
// the file.
TEST_F(AccountStoreTest, NewSiteKeepsOnlyValuesOfSixBytesOrMoreAndNeverInClear) {
    ASSERT_TRUE(
        store_.WriteWebSite("example.com", "Example", {{"TTTT_user", "alice1"}, {"PPPP_pass", "abc"}}));
    auto sites = Sites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_STREQ(sites[0]->Value(), "WebSite");
    EXPECT_STREQ(sites[0]->Attribute("name"), "example.com");
    EXPECT_STREQ(sites[0]->Attribute("title"), "Example");
    EXPECT_STREQ(sites[0]->Attribute("time"), "0");
    ASSERT_EQ(CountAccounts(sites[0]), 1);
    const TiXmlElement* account = sites[0]->FirstChildElement("Property");
    EXPECT_EQ(Plain(account->Attribute("TTTT_user")), "alice1");
    EXPECT_EQ(account->Attribute("PPPP_pass"), nullptr);
    EXPECT_EQ(FileText().find("alice1"), std::string::npos);
    EXPECT_TRUE(OnlyTheStoreInFolder());  // no temporary file left behind
}

// The second identical write must neither encrypt nor save: the counter stays the same and the
// aged time survives.
TEST_F(AccountStoreTest, SameFieldsTwiceWriteTheFileOnce) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    FILETIME old = AgeFile();
    int encryptions = cipher_.encryptions;
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    EXPECT_TRUE(FileTimeIs(old));
    EXPECT_EQ(cipher_.encryptions, encryptions);
    EXPECT_FALSE(store_.IsNeededToSave("example.com", kAlice));
}

// The user field's stored text is captured before the change and compared after it. Being
// unchanged shows that only the password was re-encrypted. "pw" is two bytes, yet it is stored
// because this is an update, not a new site.
TEST_F(AccountStoreTest, ChangedPasswordReEncryptsOnlyThatField) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    std::string storedUser = Sites()[0]->FirstChildElement("Property")->Attribute("TTTT_user");
    Fields changed = kAlice;
    changed["PPPP_pass"] = "pw";  // shorter than 6 bytes: an update stores it all the same
    EXPECT_TRUE(store_.IsNeededToSave("example.com", changed));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", changed));
    auto sites = Sites();
    ASSERT_EQ(CountAccounts(sites[0]), 1);
    const TiXmlElement* account = sites[0]->FirstChildElement("Property");
    EXPECT_EQ(Plain(account->Attribute("PPPP_pass")), "pw");
    EXPECT_EQ(account->Attribute("TTTT_user"), storedUser);
}

// The third write matches alice's account, not bob's, because bob differs in user and password.
// Only her mail changes, and the site still holds two accounts.
TEST_F(AccountStoreTest, UpdateChangesTheMatchingAccountsOwnDifferingField) {
    Fields alice = kAlice;
    alice["XXXX_mail"] = "alice@example.com";
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", alice));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kBob));  // differs from alice at PPPP_pass
    alice["XXXX_mail"] = "alice@example.org";
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", alice));
    Fields stored;
    ASSERT_TRUE(store_.GetKeyValues("example.com", "TTTT_user", "alice01", stored));
    EXPECT_EQ(stored, alice);
    ASSERT_TRUE(store_.GetKeyValues("example.com", "TTTT_user", "bob0001", stored));
    EXPECT_EQ(stored, kBob);
    EXPECT_EQ(CountAccounts(Sites()[0]), 2);
}

// Bob on example.com is appended as a second Property of that site, and example.org gets its own
// WebSite. GetAccountList returns users in file order.
TEST_F(AccountStoreTest, AnotherAccountOfTheSiteIsAppended) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kBob));
    ASSERT_TRUE(store_.WriteWebSite("example.org", "Other", kBob));
    auto sites = Sites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(CountAccounts(sites[0]), 2);
    std::vector<std::string> users;
    ASSERT_TRUE(store_.GetAccountList("example.com", "TTTT_user", users));
    EXPECT_EQ(users, (std::vector<std::string>{"alice01", "bob0001"}));
}

// The spaced key is stored as login0000name. GetKeyValues clears stale output first, and a value
// that matches no account still returns true with empty fields.
TEST_F(AccountStoreTest, SpacedKeyIsStoredEscapedAndReadBackWithItsSpace) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example",
                                    {{"TTTT_user", "alice01"}, {"login name", "Alice Doe"}}));
    EXPECT_NE(Sites()[0]->FirstChildElement("Property")->Attribute("login0000name"), nullptr);
    Fields fields{{"stale", "x"}};
    ASSERT_TRUE(store_.GetKeyValues("example.com", "login name", "Alice Doe", fields));
    EXPECT_EQ(fields, (Fields{{"TTTT_user", "alice01"}, {"login name", "Alice Doe"}}));
    ASSERT_TRUE(store_.GetKeyValues("example.com", "login name", "Bob", fields));
    EXPECT_TRUE(fields.empty());
}

TEST_F(AccountStoreTest, KeyThatCannotBeAnAttributeNameIsNotStored) {
    // After escaping, "1st field" starts with a digit, "a<b" holds '<', and "" is empty, so only
    // TTTT_user can become an attribute.
    Fields fields{{"TTTT_user", "alice01"}, {"1st field", "value-1"}, {"a<b", "value-2"}, {"", "value-3"}};
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", fields));
    const TiXmlElement* account = Sites()[0]->FirstChildElement("Property");
    ASSERT_NE(account, nullptr);
    int attributes = 0;
    for (const TiXmlAttribute* a = account->FirstAttribute(); a; a = a->Next()) ++attributes;
    EXPECT_EQ(attributes, 1);
    // It still reads, and the skipped keys do not make the account differ.
    EXPECT_FALSE(store_.IsNeededToSave("example.com", fields));
}

// The Property has no attributes, so it has no keys to disagree on and matches kAlice. The write
// then leaves the file byte-for-byte unchanged, while another site still needs saving.
TEST_F(AccountStoreTest, AccountWithNoneOfTheKeysAgreesWithAnything) {
    WriteFile(
        "<Websites><WebSite name=\"example.com\" title=\"E\" time=\"3\"><Property/></WebSite></Websites>");
    EXPECT_FALSE(store_.IsNeededToSave("example.com", kAlice));
    std::string before = FileText();
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(store_.IsNeededToSave("example.net", kAlice));
}

// A missing file read through GetAccountList is created with an empty Websites root, and the stale
// output is cleared.
TEST_F(AccountStoreTest, MissingFileIsCreatedHoldingOnlyTheRoot) {
    std::vector<std::string> values{"stale"};
    ASSERT_TRUE(store_.GetAccountList("example.com", "TTTT_user", values));
    EXPECT_TRUE(values.empty());
    TiXmlDocument doc = Parsed();
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_STREQ(doc.RootElement()->Value(), "Websites");
    EXPECT_EQ(doc.RootElement()->FirstChild(), nullptr);
}

// The text lacks its closing tags. Every operation must fail, and the bytes must stay identical,
// so no operation rewrites a file it cannot parse.
TEST_F(AccountStoreTest, MalformedFileIsLeftUntouchedAndEveryOperationFails) {
    const std::string damaged = "<Websites><WebSite name=\"example.com\"><Property TTTT_user=\"E61\"/>";
    WriteFile(damaged);
    std::vector<std::string> values;
    Fields fields;
    std::map<std::wstring, std::wstring> accounts;
    EXPECT_FALSE(store_.WriteWebSite("example.com", "Example", kAlice));
    EXPECT_FALSE(store_.GetAccountList("example.com", "TTTT_user", values));
    EXPECT_FALSE(store_.GetKeyValues("example.com", "TTTT_user", "a", fields));
    EXPECT_FALSE(store_.IsNeededToSave("example.com", kAlice));
    EXPECT_FALSE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_FALSE(store_.SaveLoginAccount("example.com", "a", "b"));
    EXPECT_FALSE(store_.DelLoginAccount("example.com", "a"));
    EXPECT_FALSE(store_.DelWebSite("example.com"));
    EXPECT_FALSE(store_.SetVisitTime("example.com"));
    EXPECT_EQ(FileText(), damaged);
}

TEST_F(AccountStoreTest, FailedEncryptionChangesAndSavesNothing) {
    // One encryption is allowed, so the first value encrypts and the second fails. No WebSite
    // element is left in the file.
    cipher_.encryptionsLeft = 1;  // the second value of the new site fails
    EXPECT_FALSE(store_.WriteWebSite("example.com", "Example", kAlice));
    EXPECT_TRUE(Sites().empty());

    // The limit is set back to -1 before the write that must succeed. Then 0 makes all four
    // changes below fail, including the delete, and the saved bytes must not change.
    cipher_.encryptionsLeft = -1;
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    const std::string saved = FileText();
    cipher_.encryptionsLeft = 0;
    Fields changed = kAlice;
    changed["PPPP_pass"] = "secret-2";
    EXPECT_FALSE(store_.WriteWebSite("example.com", "Example", changed));         // update
    EXPECT_FALSE(store_.WriteWebSite("example.com", "Example", kBob));            // new account
    EXPECT_FALSE(store_.SaveLoginAccount("example.com", "alice01", "secret-2"));  // new password
    EXPECT_FALSE(store_.DelLoginAccount("example.com", "alice01"));
    EXPECT_EQ(FileText(), saved);
}

TEST_F(AccountStoreTest, UndecryptableValuesNeverPassForStoredText) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    // With decryption failing, a stored password is not taken to equal the empty string.
    // GetAccountList still succeeds but returns nothing, and GetLoginAccounts fails with its map
    // cleared.
    cipher_.failDecrypt = true;
    EXPECT_TRUE(store_.IsNeededToSave("example.com", {{"PPPP_pass", ""}}));
    std::vector<std::string> values{"stale"};
    ASSERT_TRUE(store_.GetAccountList("example.com", "TTTT_user", values));
    EXPECT_TRUE(values.empty());
    std::map<std::wstring, std::wstring> accounts;
    EXPECT_FALSE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_TRUE(accounts.empty());
}

TEST_F(AccountStoreTest, LoginAccountsOfASite) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    ASSERT_TRUE(
        store_.WriteWebSite("example.com", "Example", {{"TTTT_user", "用户名"}, {"PPPP_pass", "密码123"}}));
    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_EQ(accounts,
              (std::map<std::wstring, std::wstring>{{L"alice01", L"secret-1"}, {L"用户名", L"密码123"}}));
    // An unknown site fails and also clears the map filled by the previous call.
    EXPECT_FALSE(store_.GetLoginAccounts("example.org", accounts));
    EXPECT_TRUE(accounts.empty());
}

// One value the token cannot read costs only its own entry, not every account of the site.
TEST_F(AccountStoreTest, LoginAccountsLeaveOutOnlyTheEntriesThatCannotBeRead) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    ASSERT_TRUE(
        store_.WriteWebSite("example.com", "Example", {{"TTTT_user", "bob0001"}, {"PPPP_pass", "pw-bob"}}));
    ASSERT_TRUE(
        store_.WriteWebSite("example.com", "Example", {{"TTTT_user", "carol01"}, {"PPPP_pass", "pw-carol"}}));
    std::string text = FileText();
    // The search needs Encrypt to give the same text for the same input as when the value was
    // stored. Otherwise the stored text is not found and the test stops here.
    for (const std::string plain : {"bob0001", "pw-carol"}) {
        const std::string stored = *cipher_.Encrypt(plain);
        const size_t at = text.find(stored);
        ASSERT_NE(at, std::string::npos) << plain;
        text.replace(at, stored.size(), "Xunreadable");
    }
    nqx::test::WriteFileBytes(path_, text);

    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store_.GetLoginAccounts("example.com", accounts));
    // Bob and Carol each lose their entry because one of their two values is unreadable. With
    // every decryption failing, the call fails outright.
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"alice01", L"secret-1"}}));
    cipher_.failDecrypt = true;
    EXPECT_FALSE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_TRUE(accounts.empty());
}

// Unlike GetAccountList, these three never create the file.
TEST_F(AccountStoreTest, LoginOperationsNeedAnExistingFile) {
    std::map<std::wstring, std::wstring> accounts;
    EXPECT_FALSE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_FALSE(store_.DelWebSite("example.com"));
    EXPECT_FALSE(store_.SetVisitTime("example.com"));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(AccountStoreTest, SavingAPasswordFindsTheAccountByItsUserField) {
    ASSERT_TRUE(
        store_.WriteWebSite("example.com", "Example", {{"TTTT_user", "carol01"}, {"PPPP_pass", "alice01"}}));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    ASSERT_TRUE(store_.SaveLoginAccount("example.com", "alice01", "new-secret"));
    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_EQ(accounts[L"alice01"], L"new-secret");
    EXPECT_EQ(accounts[L"carol01"], L"alice01");  // a password equal to the account is not the account
    // An unknown user and an unknown site both fail.
    EXPECT_FALSE(store_.SaveLoginAccount("example.com", "nobody1", "x"));
    EXPECT_FALSE(store_.SaveLoginAccount("example.org", "alice01", "x"));
}

TEST_F(AccountStoreTest, DeletingTheLastAccountRemovesTheSite) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kBob));
    ASSERT_TRUE(store_.WriteWebSite("example.org", "Other", kBob));
    // Removing Alice leaves Bob on example.com. A second delete of Alice fails, and deleting Bob,
    // the last account, removes the whole example.com site.
    ASSERT_TRUE(store_.DelLoginAccount("example.com", "alice01"));
    ASSERT_EQ(Sites().size(), 2u);
    EXPECT_EQ(CountAccounts(Sites()[0]), 1);
    EXPECT_FALSE(store_.DelLoginAccount("example.com", "alice01"));
    ASSERT_TRUE(store_.DelLoginAccount("example.com", "bob0001"));
    auto sites = Sites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_STREQ(sites[0]->Attribute("name"), "example.org");
}

TEST_F(AccountStoreTest, DeletingASiteTakesTheFirstOfThatName) {
    // Both sites are named "a"; only the first, with title "1", is removed.
    WriteFile("<Websites><WebSite name=\"a\" title=\"1\"/><WebSite name=\"a\" title=\"2\"/></Websites>");
    ASSERT_TRUE(store_.DelWebSite("a"));
    auto sites = Sites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_STREQ(sites[0]->Attribute("title"), "2");
    EXPECT_FALSE(store_.DelWebSite("b"));
}

TEST_F(AccountStoreTest, VisitCountCountsFromWhatIsThere) {
    // "41" becomes 42. A missing time and the non-numeric "x7" both count from 0 to give 1. The
    // int32 maximum stays where it is instead of wrapping, and the unknown site "e" fails.
    WriteFile(
        "<Websites><WebSite name=\"a\" time=\"41\"/><WebSite name=\"b\"/><WebSite name=\"c\" time=\"x7\"/>"
        "<WebSite name=\"d\" time=\"2147483647\"/></Websites>");
    for (const char* site : {"a", "b", "c", "d"}) ASSERT_TRUE(store_.SetVisitTime(site)) << site;
    auto sites = Sites();
    EXPECT_STREQ(sites[0]->Attribute("time"), "42");
    EXPECT_STREQ(sites[1]->Attribute("time"), "1");
    EXPECT_STREQ(sites[2]->Attribute("time"), "1");
    EXPECT_STREQ(sites[3]->Attribute("time"), "2147483647");
    EXPECT_FALSE(store_.SetVisitTime("e"));
}
