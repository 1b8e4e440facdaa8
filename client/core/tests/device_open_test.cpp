// The one way the client opens a token, against virtual tokens.
#include <gtest/gtest.h>

#include "device_context.h"
#include "testsupport/virtual_tokens.h"

namespace {

class DeviceOpen : public ::testing::Test {
protected:
    void TearDown() override {
        token_.Close();
        token_.SetCount(0);
    }
    DeviceContext& token_ = DeviceContext::Instance();
};

// Both count rules of the one open, for none, one and two attached tokens: the detection wants the
// only token and records how many it found; a reopen takes the first and keeps the count.
TEST_F(DeviceOpen, OpenPicksByItsCountRule) {
    struct Case {
        size_t attached;
        TokenPick pick;
        TokenOpenOutcome outcome;
        uint32_t count;  // Count() afterwards, from 9 before
    };
    const Case cases[] = {
        {0, TokenPick::OnlyToken, TokenOpenOutcome::NoToken, 0},
        {1, TokenPick::OnlyToken, TokenOpenOutcome::Opened, 1},
        {2, TokenPick::OnlyToken, TokenOpenOutcome::NoToken, 2},
        {0, TokenPick::FirstToken, TokenOpenOutcome::NoToken, 9},
        {1, TokenPick::FirstToken, TokenOpenOutcome::Opened, 9},
        {2, TokenPick::FirstToken, TokenOpenOutcome::Opened, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attached << " attached, rule " << int(c.pick));
        nqx::vtoken::test::VirtualTokens tokens(nqx::vtoken::test::kClientTokens);
        for (size_t i = 0; i < c.attached; ++i) tokens.Add(nqx::vtoken::test::kSecondGen);
        token_.SetCount(9);
        unsigned char bindToken[64] = {1, 2, 3};
        unsigned char out[128];
        uint32_t outLength = sizeof out;
        const TokenOpenResult result = token_.Open({c.pick, bindToken, nullptr, out, &outLength});
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(token_.Count(), c.count);
        EXPECT_EQ(token_.HasToken(), c.outcome == TokenOpenOutcome::Opened);
        if (token_.HasToken()) {
            char serial[17] = {};
            EXPECT_EQ(dev_getDeviceID(g_hDevice, serial, sizeof serial), TOKEN_STATUS_OK);
            EXPECT_STREQ(serial, "NQ16000000000001") << "the first token listed";
        }
        token_.Close();
    }
}

// An open replaces the token open before: that handle is closed, not leaked beside the new one.
TEST_F(DeviceOpen, OpenClosesTheTokenOpenBefore) {
    nqx::vtoken::test::VirtualTokens tokens(nqx::vtoken::test::kClientTokens);
    tokens.Add(nqx::vtoken::test::kSecondGen);
    ASSERT_EQ(token_.Open({}).outcome, TokenOpenOutcome::Opened);
    void* const before = g_hDevice;
    ASSERT_EQ(token_.Open({TokenPick::FirstToken}).outcome, TokenOpenOutcome::Opened);
    EXPECT_NE(g_hDevice, before);
    EXPECT_EQ(CloseVXDevice(before), -1) << "already closed by the reopen";

    tokens.At(0).token->Unplug();
    EXPECT_NE(token_.Open({}).outcome, TokenOpenOutcome::Opened);
    EXPECT_FALSE(token_.HasToken());
}

}  // namespace
