// A site store over temporary folders with virtual tokens opened through NQLComm, as the client
// opens a real one.
#pragma once

#include <gtest/gtest.h>

#include "NQLComm.h"
#include "store_fixture.h"
#include "testsupport/virtual_tokens.h"

namespace nqx::test {

class TokenStoreTest : public ::testing::Test, protected StoreFolders {
protected:
    static constexpr char kFile[] = "\\NQ0000000000000001.xml";
    static constexpr char kBare[] = "NQ0000000000000001.xml";

    TokenStoreTest() {
        tokens_.Add();
        tokens_.Add();
        tagVXDEVICE_LIST list{};
        uint32_t count = 0;
        if (EnumVXDevices(&list, &count) == 0 && count == 2) {
            for (int i = 0; i < 2; ++i) {
                devices_[i] = OpenVXDevice(list.devices[i].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0,
                                           nullptr, nullptr);
            }
        }
    }
    ~TokenStoreTest() override {
        for (void* device : devices_) {
            if (device != NQLCOMM_NO_DEVICE) CloseVXDevice(device);
        }
    }
    void SetUp() override {
        ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
        ASSERT_NE(other_, NQLCOMM_NO_DEVICE);
    }

    std::string Enc(const std::string& plain) const { return CSiteStore::EncryptValue(device_, plain); }
    void Save(const std::string& url, const std::string& user, const std::string& password,
              const std::string& title = "Title") {
        store_.WriteWebSite(device_, {{"PPPP_pwd", password}, {"TTTT_user", user}}, kBare, url, title);
    }
    std::string Text() const { return Read(kBare); }

    nqx::vtoken::test::VirtualTokens tokens_;
    void* devices_[2] = {NQLCOMM_NO_DEVICE, NQLCOMM_NO_DEVICE};
    void*& device_ = devices_[0];
    void*& other_ = devices_[1];
};

}  // namespace nqx::test
