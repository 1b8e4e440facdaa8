// The one way the client opens a token, against virtual tokens.
#include <gtest/gtest.h>

#include <atomic>

#include "device_context.h"
#include "message_pump.h"
#include "testsupport/virtual_tokens.h"

namespace {

class DeviceOpen : public ::testing::Test {
protected:
    void TearDown() override {
        token_.Close();
        token_.SetCount(0);
        token_.ClearInfo();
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

// The detection opens on the window's thread while the password or reset reopens on the token's
// sequence. Started at the same moment, round after round: afterwards exactly one handle is open,
// it is the context's, and the record is the one read from it (never zeroed by the other open).
// NQLComm numbers its handles one after the other, so the rounds' handles lie above the first.
TEST(DeviceSequence, TwoOpensAtOnceLeaveOneHandleAndItsRecord) {
    DeviceContext token_;
    nqx::vtoken::test::VirtualTokens tokens(nqx::vtoken::test::kClientTokens);
    tokens.Add(nqx::vtoken::test::kSecondGen);
    ASSERT_EQ(token_.Open({}).outcome, TokenOpenOutcome::Opened);
    const uintptr_t first = reinterpret_cast<uintptr_t>(token_.Handle());
    constexpr int kRounds = 150;
    TokenOpen detect;
    detect.readRecord = true;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::atomic<bool> go{false};
        std::atomic<int> reopened{-1};
        ASSERT_TRUE(token_.Runner().Post([&] {
            while (!go) ::SwitchToThread();
            reopened = int(token_.ReopenWithPin(token_.FixedPin()));
        }));
        go = true;
        const TokenOpenOutcome detected = token_.Open(detect).outcome;
        while (token_.Runner().Pending() > 0) ::Sleep(1);
        EXPECT_EQ(detected, TokenOpenOutcome::Opened);
        EXPECT_EQ(reopened.load(), int(TokenOpenOutcome::Opened));
        ASSERT_TRUE(token_.HasToken()) << "a token is attached and was opened twice";
        char serial[17] = {};
        EXPECT_EQ(dev_getDeviceID(token_.Handle(), serial, sizeof serial), TOKEN_STATUS_OK)
            << "a closed handle";
        const tagDEVICEINFO info = token_.Info();
        EXPECT_EQ(token_.Serial(), L"NQ16000000000001");
        EXPECT_TRUE(info.dwFlags & DEVICEINFO_SERIAL_VALID);
        EXPECT_EQ(info.szModel[0], L'Q') << "the record of the open handle was read";
        if (HasFailure()) break;
    }
    // Every handle but the context's is closed: closing one that was left open succeeds.
    const uintptr_t kept = reinterpret_cast<uintptr_t>(token_.Handle());
    int leaked = 0;
    for (uintptr_t h = first; h <= first + 2 * kRounds + 2; ++h)
        if (h != kept && CloseVXDevice(reinterpret_cast<void*>(h)) == 0) ++leaked;
    EXPECT_EQ(leaked, 0);
    EXPECT_TRUE(token_.StopRunner());
    token_.Close();
    EXPECT_EQ(CloseVXDevice(reinterpret_cast<void*>(kept)), -1) << "the context closed its own";
}

// The password operations run on the token's sequence and change the state there: the window's
// thread reads copies meanwhile, and the window's shutdown ends an operation that waits for the key
// press instead of waiting out the token's time-out.
TEST(DeviceSequence, ChangesTheTokenAndItsEndCutsAKeyWaitShort) {
    // A context of its own: what the sequence reads and opens stays out of the process's.
    DeviceContext token_;
    nqx::vtoken::test::VirtualTokens tokens(nqx::vtoken::test::kClientTokens);
    tokens.Add(nqx::vtoken::test::kSecondGen);
    ASSERT_EQ(token_.Open({}).outcome, TokenOpenOutcome::Opened);
    void* const before = token_.Handle();

    std::atomic<bool> reopened{false};
    ASSERT_TRUE(token_.Runner().Post([&] {
        reopened = token_.OpenWithFixedPin().outcome == TokenOpenOutcome::Opened;
        token_.ReadSerial();
    }));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return token_.Runner().Pending() == 0; }));
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(token_.HasToken());
    EXPECT_NE(token_.Handle(), before) << "the sequence's open replaced the window's";
    EXPECT_EQ(token_.Serial(), L"NQ16000000000001");

    // A key wait on the sequence: deleting an item waits for the key on this token.
    void* const device = token_.Handle();
    ASSERT_EQ(dev_addSecurityBook(device, "mailbox", "", "alice", "", 0, "work", 0), TOKEN_STATUS_OK);
    std::atomic<TOKEN_STATUS> waited{0};
    std::atomic<bool> waiting{false};
    ASSERT_TRUE(token_.Runner().Post([&, device] {
        TOKEN_STATUS status = dev_deleteSecurityBook(device, "mailbox");
        waiting = true;
        while (status == TOKEN_STATUS_WAIT_KEY) {
            ::Sleep(20);
            status = dev_getResponse(device, nullptr, 0, 0, 0);
        }
        waited = status;
    }));
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return waiting.load(); }));
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_TRUE(token_.StopRunner(5000));
    EXPECT_LT(::GetTickCount64() - started, 4000u) << "the key wait was ended, not waited out";
    EXPECT_EQ(waited.load(), TOKEN_STATUS_NO_WAIT) << "the wait was ended, the item not deleted";
    EXPECT_TRUE(token_.Runner().Post([] {})) << "a later Runner() starts the sequence again";
    EXPECT_TRUE(token_.StopRunner());
    token_.Close();
}

}  // namespace
