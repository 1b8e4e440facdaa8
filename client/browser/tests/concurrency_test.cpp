// Several threads saving into one account file at once: every account arrives.
#include <atomic>
#include <cstdint>
#include <thread>

#include "token_fixture.h"

namespace {

using nqx::test::TokenStoreTest;

TEST_F(TokenStoreTest, ThreadsSavingAtOnceLoseNothing) {
    constexpr int kThreads = 3;
    constexpr int kEach = 8;
    Save("www.even.com/login", "first-even", "pw-first-even");
    Save("www.odd.com/login", "first-odd", "pw-first-odd");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string user = "user-" + std::to_string(t) + "-" + std::to_string(i);
                Save(t % 2 ? "www.odd.com/login" : "www.even.com/login", user, "pw-" + user);
                store_.AddVisitTime(kFile, "www.even.com/login");
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::map<std::wstring, std::wstring> accounts, odd;
    ASSERT_TRUE(store_.ReadAccounts(device_, accounts, kFile, "www.even.com/login"));
    ASSERT_TRUE(store_.ReadAccounts(device_, odd, kFile, "www.odd.com/login"));
    accounts.insert(odd.begin(), odd.end());
    EXPECT_EQ(accounts.size(), size_t{kThreads * kEach + 2});
    for (const auto& [user, password] : accounts) EXPECT_EQ(password, L"pw-" + user);
    std::vector<tagMY_SITE> sites;
    ASSERT_TRUE(store_.GetMySites(sites, true, kFile));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites.back().name, L"www.even.com/login");
    EXPECT_EQ(sites.back().time, kThreads * kEach);
}

// Two stores on one data folder, as the client and its side panel each have one: the lock is the
// folder's, not the object's, so neither loses the other's accounts.
TEST_F(TokenStoreTest, TwoStoresOnOneFolderLoseNothing) {
    constexpr int kEach = 40;
    CSiteStore second{data_.wide(), app_.wide()};
    std::vector<std::thread> threads;
    for (CSiteStore* store : {&store_, &second}) {
        threads.emplace_back([this, store] {
            for (int i = 0; i < kEach; ++i) {
                const std::string user =
                    "user-" + std::to_string(reinterpret_cast<uintptr_t>(store)) + "-" + std::to_string(i);
                store->WriteWebSite(device_, {{"PPPP_pwd", "pw-" + user}, {"TTTT_user", user}}, kBare,
                                    "www.one.com/login", "One");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::map<std::wstring, std::wstring> accounts;
    ASSERT_TRUE(store_.ReadAccounts(device_, accounts, kFile, "www.one.com/login"));
    EXPECT_EQ(accounts.size(), size_t{2 * kEach});
}

// A window watching the file's fingerprint (another store on the folder, as the quick-login page
// is) never makes a save fail: it reads under the same lock, so it never holds the file open while
// the save replaces it.
TEST_F(TokenStoreTest, WatchingTheFileNeverFailsASave) {
    constexpr int kSaves = 40;
    Save("www.one.com/login", "alice", "pw-alice");
    CSiteStore watcher{data_.wide(), app_.wide()};
    std::atomic<bool> done{false};
    uint64_t last = 0;
    int changes = 0;
    std::thread watching([&] {
        while (!done) {
            const uint64_t now = watcher.AccountFileFingerprint(kFile);
            if (now != last) ++changes;
            last = now;
        }
    });
    int saved = 0;
    for (int i = 0; i < kSaves; ++i) saved += store_.AddVisitTime(kFile, "www.one.com/login") ? 1 : 0;
    done = true;
    watching.join();
    EXPECT_EQ(saved, kSaves);
    EXPECT_GT(changes, 1);
    EXPECT_EQ(last, watcher.AccountFileFingerprint(kFile));
    EXPECT_NE(last, 0u);
}

// The lock belongs to the folder, whatever case its path is written in.
TEST(StoreLock, OneNamePerFolder) {
    EXPECT_EQ(StoreLock::NameFor(L"C:\\Users\\a\\Norqal"), StoreLock::NameFor(L"c:\\users\\A\\NORQAL"));
    EXPECT_NE(StoreLock::NameFor(L"C:\\Users\\a\\Norqal"), StoreLock::NameFor(L"C:\\Users\\b\\Norqal"));
    EXPECT_EQ(StoreLock::NameFor(L"x").find(L'\\', 6), std::wstring::npos);
}

}  // namespace
