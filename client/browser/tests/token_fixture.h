// A site store over temporary folders with virtual tokens opened through NQLComm, as the client
// opens a real one.
#pragma once

#include <gtest/gtest.h>

#include "NQLComm.h"
#include "store_fixture.h"
#include "testsupport/opened_tokens.h"

namespace nqx::test {

// The constructor opens both virtual tokens before SetUp runs, and SetUp then fails the test if
// either open returned NQLCOMM_NO_DEVICE, so every test body can use device_ and other_ as live
// devices.
class TokenStoreTest : public ::testing::Test, protected StoreFolders {
protected:
    static constexpr char kFile[] = "\\NQ0000000000000001.xml";
    static constexpr char kBare[] = "NQ0000000000000001.xml";

    TokenStoreTest() {
        for (void*& device : devices_) device = tokens_.AddAndOpen();
    }
    void SetUp() override {
        ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
        ASSERT_NE(other_, NQLCOMM_NO_DEVICE);
    }

    std::string Enc(const std::string& plain) const { return CSiteStore::EncryptValue(device_, plain); }
    void Save(const std::string& url, const std::string& user, const std::string& password,
              const std::string& title = "Title") {
        // Save writes under device_ to the bare name kBare, the same name Text reads back, so a
        // test can save a site and then inspect the resulting file text.
        store_.WriteWebSite(device_, {{"PPPP_pwd", password}, {"TTTT_user", user}}, kBare, url, title);
    }
    std::string Text() const { return Read(kBare); }

    nqx::vtoken::test::OpenedTokens tokens_;
    void* devices_[2] = {NQLCOMM_NO_DEVICE, NQLCOMM_NO_DEVICE};
    // device_ and other_ are references into devices_; they are declared after devices_, so they
    // bind to its slots that the constructor's loop has already filled.
    void*& device_ = devices_[0];
    void*& other_ = devices_[1];
};

}  // namespace nqx::test
