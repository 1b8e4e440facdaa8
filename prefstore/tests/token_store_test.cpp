// The account store with NQLComm's item encryption against virtual tokens in this process: the
// same code the library runs, down to the token's secure channel.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "prefstore.h"
#include "account_store.h"
#include "files/program_folder.h"
#include "file_text.h"
#include "temp_folder.h"
#include "testsupport/opened_tokens.h"
#include "prefstore/item_encryption.h"
#include "token_item_cipher.h"
#include "prefstore/xml_file.h"
#include "files/data_folder.h"

namespace pf = nqx::prefstore;
namespace fs = std::filesystem;
using Fields = pf::AccountStore::Fields;

namespace {

// The password mixes a quote, XML special characters and non-ASCII text, so escaping and encoding
// must survive the round trip through the file and the token.
const Fields kAlice{{"TTTT_user", "alice01"}, {"PPPP_pass", "s3cret \"<&>\" 密码"}};
const Fields kBob{{"TTTT_user", "bob0001"}, {"PPPP_pass", "hunter22"}};

class TokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(device_, NQLCOMM_NO_DEVICE); }
    std::string FileText() const { return nqx::test::ReadFileBytes(path_); }

    // Members are built in declaration order, so the token is opened before device_ is read, and
    // the cipher and store get a live handle and path.
    nqx::vtoken::test::OpenedTokens tokens_{{7000, "NQ00000000000PF"}};
    void* device_ = tokens_.AddAndOpen();
    nqx::test::TempFolder folder_;
    std::wstring path_ = folder_ / L"NQX.xml";
    pf::TokenItemCipher cipher_{device_};
    pf::AccountStore store_{path_, cipher_};
};

}  // namespace

TEST_F(TokenStoreTest, ValuesRoundTripThroughTheTokenAndAreNeverStoredInClear) {
    std::optional<std::string> stored = pf::EncryptValue(device_, "alice01");
    // EncryptValue is deterministic for one device, so equal plain values give equal stored text.
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, "alice01");
    EXPECT_EQ(pf::EncryptValue(device_, "alice01"), stored);  // the store finds accounts by this
    EXPECT_EQ(pf::DecryptValue(device_, *stored), "alice01");
    // DecryptValue gives nothing for text it cannot decrypt on this device.
    EXPECT_FALSE(pf::DecryptValue(device_, "bm90IGZyb20gdGhpcyB0b2tlbg=="));
    // Too long for the 512 bytes of stored text: a failure, not a cut value.
    EXPECT_FALSE(pf::EncryptValue(device_, std::string(600, 'x')));
}

TEST_F(TokenStoreTest, AddCompareUpdateAndDeleteAccounts) {
    // Two accounts on one site. Neither user name nor password may appear in the file in clear.
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kBob));
    EXPECT_EQ(FileText().find("alice01"), std::string::npos);
    EXPECT_EQ(FileText().find("hunter22"), std::string::npos);
    EXPECT_FALSE(store_.IsNeededToSave("example.com", kAlice));
    // A field set that matches a stored account, even just the user field, needs no save.
    EXPECT_FALSE(store_.IsNeededToSave("example.com", {{"TTTT_user", "bob0001"}}));

    Fields changed = kAlice;
    changed["PPPP_pass"] = "new-secret";
    // A changed password for a known user does need saving, and no longer does once written.
    EXPECT_TRUE(store_.IsNeededToSave("example.com", changed));
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", changed));
    EXPECT_FALSE(store_.IsNeededToSave("example.com", changed));

    std::map<std::wstring, std::wstring> accounts;
    // Accounts come back as a map from user to password.
    ASSERT_TRUE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_EQ(accounts,
              (std::map<std::wstring, std::wstring>{{L"alice01", L"new-secret"}, {L"bob0001", L"hunter22"}}));

    Fields fields;
    ASSERT_TRUE(store_.GetKeyValues("example.com", "TTTT_user", "bob0001", fields));
    EXPECT_EQ(fields, kBob);

    ASSERT_TRUE(store_.SaveLoginAccount("example.com", "bob0001", "hunter33"));
    ASSERT_TRUE(store_.DelLoginAccount("example.com", "alice01"));
    ASSERT_TRUE(store_.GetLoginAccounts("example.com", accounts));
    EXPECT_EQ(accounts, (std::map<std::wstring, std::wstring>{{L"bob0001", L"hunter33"}}));
    ASSERT_TRUE(store_.DelLoginAccount("example.com", "bob0001"));
    // With the site's last account deleted, GetLoginAccounts reports failure.
    EXPECT_FALSE(store_.GetLoginAccounts("example.com", accounts));
}

// A second token cannot decrypt the first token's values. It therefore finds no account, sees
// kAlice as new, and fails to delete or change anything, leaving the file byte for byte the same.
TEST_F(TokenStoreTest, AnotherTokenNeitherReadsNorChangesTheAccounts) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    const std::string saved = FileText();
    void* other = tokens_.AddAndOpen();
    ASSERT_NE(other, NQLCOMM_NO_DEVICE);
    pf::TokenItemCipher otherCipher(other);
    pf::AccountStore otherStore(path_, otherCipher);

    std::map<std::wstring, std::wstring> accounts;
    EXPECT_FALSE(otherStore.GetLoginAccounts("example.com", accounts));
    EXPECT_TRUE(accounts.empty());
    EXPECT_TRUE(otherStore.IsNeededToSave("example.com", kAlice));
    EXPECT_FALSE(otherStore.DelLoginAccount("example.com", "alice01"));
    EXPECT_FALSE(otherStore.SaveLoginAccount("example.com", "alice01", "stolen"));
    EXPECT_EQ(FileText(), saved);
}

// After unplugging, every write fails, even to a new site. The account list still succeeds, but
// empty, with the stale entry cleared.
TEST_F(TokenStoreTest, UnpluggedTokenChangesAndSavesNothing) {
    ASSERT_TRUE(store_.WriteWebSite("example.com", "Example", kAlice));
    const std::string saved = FileText();
    tokens_.Token(0).Unplug();
    EXPECT_FALSE(store_.WriteWebSite("example.com", "Example", kBob));
    EXPECT_FALSE(store_.WriteWebSite("example.org", "Other", kBob));
    EXPECT_FALSE(store_.SaveLoginAccount("example.com", "alice01", "x"));
    EXPECT_FALSE(store_.DelLoginAccount("example.com", "alice01"));
    std::vector<std::string> users{"stale"};
    ASSERT_TRUE(store_.GetAccountList("example.com", "TTTT_user", users));
    EXPECT_TRUE(users.empty());
    EXPECT_EQ(FileText(), saved);
}

// The library's own operations on the data folder, as the facade runs them.
TEST_F(TokenStoreTest, LibraryStoreAndNamedFilesInTheDataFolder) {
    const fs::path dataFolder = nqx::files::DataFolder();
    ASSERT_FALSE(dataFolder.empty());
    const fs::path libraryStore = dataFolder / L"NQX.xml";
    // The real data folder is used, so any existing store is saved and put back at the end.
    const bool hadStore = fs::exists(libraryStore);
    const std::string previous = hadStore ? nqx::test::ReadFileBytes(libraryStore) : "";
    fs::remove(libraryStore);

    Prefstore store;
    std::vector<std::string> users{"stale"};
    // The facade calls return nothing, so their effects are checked through the outputs and the
    // file. The first call creates the missing store.
    store.BHO_GetAccountList(device_, "example.com", "TTTT_user", users);
    EXPECT_TRUE(users.empty());
    EXPECT_TRUE(fs::exists(libraryStore));  // a missing store is created
    store.BHO_WriteWebSite(device_, "example.com", "Example", kAlice);
    EXPECT_FALSE(store.BHO_IsNeededToSave(device_, "example.com", kAlice));
    store.BHO_GetAccountList(device_, "example.com", "TTTT_user", users);
    EXPECT_EQ(users, std::vector<std::string>{"alice01"});

    // The login operations take the file name as the caller gives it, after the data folder.
    const std::string named = "\\NQX.xml";
    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store.GetLoginAccount(device_, named, "example.com", accounts));
    EXPECT_EQ(accounts.size(), 1u);
    EXPECT_TRUE(store.SaveLoginAccount(device_, named, "example.com", "alice01", "changed1"));
    EXPECT_TRUE(store.SetVisitTime(named, "example.com"));
    Fields fields;
    store.BHO_GetKeyValues(device_, "example.com", "TTTT_user", "alice01", fields);
    EXPECT_EQ(fields["PPPP_pass"], "changed1");
    EXPECT_TRUE(store.DelWebSite(named, "example.com"));
    // The site was deleted just before, so there is no account left to delete.
    EXPECT_FALSE(store.DelLoginAccount(device_, named, "example.com", "alice01"));
    EXPECT_FALSE(store.GetLoginAccount(device_, "\\NoSuchStore.xml", "example.com", accounts));
    EXPECT_FALSE(fs::exists(dataFolder / L"NoSuchStore.xml"));

    // A damaged store stays as it is.
    nqx::test::WriteFileBytes(libraryStore, "<Websites><WebSite");
    // Writing into an unparsable store fails without rewriting it.
    store.BHO_WriteWebSite(device_, "example.com", "Example", kAlice);
    EXPECT_EQ(nqx::test::ReadFileBytes(libraryStore), "<Websites><WebSite");

    if (hadStore) {
        nqx::test::WriteFileBytes(libraryStore, previous);
    } else {
        fs::remove(libraryStore);
    }
}
