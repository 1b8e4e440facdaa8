// Virtual tokens in this process and one open handle, polled as the client's wait dialog polls.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "NQLComm.h"
#include "testsupport/virtual_tokens.h"

namespace nqlcomm {

class TokenFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
    }
    // The final status of the wait on device_.
    TOKEN_STATUS WaitForFinal() {
        TOKEN_STATUS status = TOKEN_STATUS_WAIT_KEY;
        for (int i = 0; i < 2000 && status == TOKEN_STATUS_WAIT_KEY; ++i) {
            status = dev_getResponse(device_, nullptr, 0, 0, 0);
            if (status == TOKEN_STATUS_WAIT_KEY) ::Sleep(2);
        }
        return status;
    }
    // A wait that began, confirmed on the token.
    TOKEN_STATUS Confirmed(TOKEN_STATUS first) {
        if (first != TOKEN_STATUS_WAIT_KEY) return first;
        token_->token->PressKey();
        return WaitForFinal();
    }

    nqx::vtoken::test::VirtualTokens tokens_;
    nqx::vtoken::test::AttachedToken* token_ = nullptr;
    void* device_ = NQLCOMM_NO_DEVICE;
};

}  // namespace nqlcomm
