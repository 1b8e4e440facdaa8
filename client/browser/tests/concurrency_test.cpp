// Several threads saving into one account file at once: every account arrives.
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

}  // namespace
