// The token's states as the client's pages read them through NQLComm's exports: locked, clock,
// first-generation backup refusals, category renames, and key-press outcomes that belong to one
// operation.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "NQLComm.h"
#include "base/byte_writer.h"
#include "testsupport/virtual_tokens.h"
#include "token_fixture.h"

namespace nqlcomm {
namespace {

namespace book = nqx::vtoken::book;
using nqx::vtoken::KeyAutoAnswer;

constexpr TOKEN_STATUS kOk = TOKEN_STATUS_OK;
constexpr TOKEN_STATUS kWait = TOKEN_STATUS_WAIT_KEY;
// All three flags are set: activated, user key and clock set.
constexpr book::InitialFlags kBound{/*activated=*/true, /*userKey=*/true, /*clockSet=*/true};

class TokenStateTest : public TokenFixture {
protected:
    // The default model is the second generation. Tests pass "NQ-7702" to get the first
    // generation.
    void Attach(std::u16string model = u"Q9-7740") {
        book::BookOptions options;
        options.model = std::move(model);
        token_ = &tokens_.Add(options);
    }
    // It returns NQLCOMM_NO_DEVICE instead of failing the test when nothing is listed, so refused
    // opens can be counted.
    void* OpenFirst(const char* pin = nullptr) {
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        if (EnumVXDevices(&list, &count) != 0 || count == 0) return NQLCOMM_NO_DEVICE;
        return OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, pin, nullptr, 0, nullptr, nullptr);
    }
    // Any earlier handle is closed first, so at most one stays open. A failed ASSERT here returns
    // only from this helper, not from the test.
    void Reopen(const char* pin = nullptr) {
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
        device_ = OpenFirst(pin);
        ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    }
    // The handle is dropped before the power cycle, which leaves device_ empty until the next
    // open.
    void Replug() {
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
        device_ = NQLCOMM_NO_DEVICE;
        token_->token->Unplug();
        token_->token->Plug();
    }
    // A password is set in three steps: the call with 0 starts a wait, the password is sent as
    // input, and the key press confirms it.
    void SetPin(const char* pin) {
        ASSERT_EQ(dev_verify_modifyPIN_EM(device_, 0), kWait);
        ASSERT_EQ(dev_sendInput(device_, pin, uint32_t(std::strlen(pin))), kWait);
        ASSERT_EQ(Confirmed(kWait), kOk);
    }
    // Sets a power-on password, then uses up every try with wrong ones after a replug.
    void Lock() {
        SetPin("2468");
        Replug();
        for (int i = 0; i < 6; ++i) ASSERT_EQ(OpenFirst("1111"), NQLCOMM_NO_DEVICE);
    }
    tagDEVICEINFO Info() {
        tagDEVICEINFO info{};
        EXPECT_EQ(dev_getDeviceInformation(device_, &info), kOk);
        return info;
    }
    // word counts from 1, so Status(1) returns s[0] and Status(2) returns s[1].
    uint32_t Status(int word) {
        uint32_t s[3] = {};
        EXPECT_EQ(dev_getDeviceStatus(device_, &s[0], &s[1], &s[2]), kOk);
        return s[word - 1];
    }
    // The serial fills 16 characters plus a terminator. The data is sealed for that serial with
    // the default issuer key and sent through dev_Activate.
    TOKEN_STATUS Issue(book::TokenDataKind kind, std::vector<uint8_t> body) {
        char serial[17] = {};
        EXPECT_EQ(dev_getDeviceID(device_, serial, 17), kOk);
        const auto data = book::SealTokenData(book::BookOptions{}.issuerKey, serial, {kind, std::move(body)});
        return dev_Activate(device_, data.data(), uint32_t(data.size()));
    }
};

TEST_F(TokenStateTest, OpeningWithoutPasswordUsesNoTryAndReachesALockedToken) {
    Attach();
    Reopen();
    SetPin("2468");
    Replug();
    // One wrong password leaves five tries, as the next two reads show.
    EXPECT_EQ(OpenFirst("1111"), NQLCOMM_NO_DEVICE);
    Reopen();
    EXPECT_EQ(Info().nPinRetries, 5u);
    Reopen();
    EXPECT_EQ(Info().nPinRetries, 5u) << "opening without a password is no try";
    EXPECT_FALSE(Status(2) & DEVICE_STATUS2_LOCKED);
    CloseVXDevice(device_);
    device_ = NQLCOMM_NO_DEVICE;
    // Five more wrong opens make six in all, which brings the tries to zero.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(OpenFirst("1111"), NQLCOMM_NO_DEVICE);

    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE) << "a locked token is still there";
    EXPECT_TRUE(Status(2) & DEVICE_STATUS2_LOCKED);
    EXPECT_EQ(Info().nPinRetries, 0u);
    tagSECURITYBOOK_ITEM* block = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(dev_enumSecurityBook(device_, &block, &count), TOKEN_STATUS_LOCKED);
    // A wrong open leaves device_ closed. Even the correct password is refused once the token is
    // locked.
    EXPECT_EQ(OpenFirst("2468"), NQLCOMM_NO_DEVICE) << "not even the right password opens the book";
}

TEST_F(TokenStateTest, DeviceTimeIsHowFarTheTokensOwnClockIsBehind) {
    Attach();
    Reopen();
    nqx::ByteWriter activation;
    // The activation time is one hour before now, so the device time reads about 3600, give or
    // take 2 s.
    activation.WriteU32Le(uint32_t(std::time(nullptr)) - 3600);
    ASSERT_EQ(Issue(book::TokenDataKind::kActivation, activation.Take()), kOk);
    EXPECT_TRUE(Status(1) & DEVICE_STATUS1_CLOCK_SET);
    EXPECT_NEAR(double(Info().nDeviceTime), 3600.0, 2.0);

    // The clock is lost: the token counts again from zero and says so in its status word.
    token_->book->SetFlags({true, false, false});
    EXPECT_FALSE(Status(1) & DEVICE_STATUS1_CLOCK_SET);
    // With the clock counting from zero again, the reported value is close to the current Unix
    // time.
    EXPECT_NEAR(double(Info().nDeviceTime), double(uint32_t(std::time(nullptr))), 2.0);

    char code[9] = {};
    // The reset code is 8 characters plus a terminator. Only those 8 bytes go into the body,
    // followed by a little-endian time 100 s ago, so the device time should read about 100.
    ASSERT_EQ(dev_GetResetCode(device_, code, sizeof code), kOk);
    std::vector<uint8_t> reset(code, code + 8);
    nqx::ByteWriter clock;
    clock.WriteU32Le(uint32_t(std::time(nullptr)) - 100);
    const auto bytes = clock.Take();
    reset.insert(reset.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(Issue(book::TokenDataKind::kClockReset, reset), kOk);
    EXPECT_TRUE(Status(1) & DEVICE_STATUS1_CLOCK_SET);
    EXPECT_NEAR(double(Info().nDeviceTime), 100.0, 2.0);
}

TEST_F(TokenStateTest, FirstGenerationBackupRefusals) {
    Attach(u"NQ-7702");
    Reopen();
    unsigned char* blob = nullptr;
    uint32_t length = 0;
    const auto backup = [&] {
        return dev_Backup(device_, &blob, &length, L"NQ-7702", L"0.99.030", nullptr, 0);
    };
    // Each refusal follows from its flags: activated without a user key, then not activated, then
    // bound but with no password set.
    token_->book->SetFlags({true, false, true});
    EXPECT_EQ(backup(), TOKEN_STATUS_BACKUP_NOT_BOUND);
    token_->book->SetFlags({false, false, true});
    EXPECT_EQ(backup(), TOKEN_STATUS_NOT_ACTIVATED);
    token_->book->SetFlags(kBound);
    EXPECT_EQ(backup(), TOKEN_STATUS_BACKUP_NO_PIN);
    Lock();
    Reopen();
    // After the lock, the backup returns the locked status and blob stays null.
    EXPECT_EQ(backup(), TOKEN_STATUS_BACKUP_LOCKED);
    EXPECT_EQ(blob, nullptr);
}

TEST_F(TokenStateTest, SecondGenerationBackupOfALockedTokenIsTheLockedStatus) {
    Attach();
    Reopen();
    Lock();
    Reopen();
    unsigned char* blob = nullptr;
    uint32_t length = 0;
    // The second generation returns the general locked status, not a backup-specific one.
    EXPECT_EQ(dev_Backup(device_, &blob, &length, L"Q9-7740", L"1.02.003", nullptr, 0), TOKEN_STATUS_LOCKED);
}

TEST_F(TokenStateTest, RenamingACategoryToANameInUseOnBothGenerations) {
    // Each pass adds a fresh token with that model. The Unplug at the end of the pass leaves only
    // the new token for OpenFirst.
    for (const char16_t* model : {u"NQ-7702", u"Q9-7740"}) {
        Attach(model);
        Reopen();
        ASSERT_EQ(Confirmed(dev_addSecurityBook(device_, "mail", "", "a", "", 0, "work", 0)), kOk);
        ASSERT_EQ(Confirmed(dev_addSecurityBook(device_, "bank", "", "b", "", 0, "home", 0)), kOk);
        // A rename onto a name already in use is refused at once, with no key wait, so Confirmed
        // is not needed.
        EXPECT_EQ(dev_updateCatalog(device_, 0, "home", "work", nullptr), TOKEN_STATUS_CATEGORY_EXISTS);
        EXPECT_EQ(Confirmed(dev_updateCatalog(device_, 0, "home", "house", nullptr)), kOk);
        CloseVXDevice(device_);
        device_ = NQLCOMM_NO_DEVICE;
        token_->token->Unplug();  // the next token is the only one present
    }
}

// A backup abandoned while it waits never takes the confirmation of the operation after it, nor
// hands out the blob of the backup before it.
TEST_F(TokenStateTest, AnAbandonedBackupNeverTakesTheNextOperationsConfirmation) {
    Attach();
    Reopen();
    // The first backup is auto-confirmed so it produces a real blob. Auto-answer is then switched
    // off so the second backup has to wait.
    token_->token->keyPress().SetAutoAnswer(KeyAutoAnswer::kConfirm);
    unsigned char* first = nullptr;
    uint32_t firstLength = 0;
    ASSERT_EQ(dev_Backup(device_, &first, &firstLength, L"Q9-7740", L"1.02.003", nullptr, 0), kOk);
    FreeDLLMemory(first);
    token_->token->keyPress().SetAutoAnswer(KeyAutoAnswer::kNone);

    std::atomic<TOKEN_STATUS> abandoned{0};
    unsigned char* second = nullptr;
    uint32_t secondLength = 0;
    std::thread backup([&] {
        abandoned = dev_Backup(device_, &second, &secondLength, L"Q9-7740", L"1.02.003", nullptr, 0);
    });
    // The loop polls for up to about 1 s until the token reports a key wait, so the exit below
    // hits a backup that is really waiting.
    for (int i = 0; i < 500 && token_->token->keyPress().Poll() != nqx::vtoken::KeyWaitState::kWaiting; ++i)
        ::Sleep(2);
    // Leaving exclusive mode from this thread abandons the wait the backup thread is blocked in.
    ASSERT_EQ(dev_exitExclusiveMode(device_), kOk);
    // On this model, adding a note returns kOk with no wait. Only the deletion below waits for the
    // key.
    ASSERT_EQ(dev_addSecurityNote(device_, "wifi", "phrase", 0, 0), kOk);
    ASSERT_EQ(dev_addSecurityNote(device_, "old", "phrase", 0, 0), kOk);
    ASSERT_EQ(dev_deleteSecurityNote(device_, "old"), kWait);
    token_->token->PressKey();
    ::Sleep(150);  // the backup's own polls come first
    // The status comes from the deletion's own wait, not from the abandoned backup.
    EXPECT_EQ(WaitForFinal(), kOk) << "the deletion's own outcome";
    backup.join();
    // The abandoned backup ends cancelled and never receives a blob.
    EXPECT_EQ(abandoned.load(), TOKEN_STATUS_KEY_CANCELLED);
    EXPECT_EQ(second, nullptr);
    FreeDLLMemory(second);

    tagSECURITYBOOK_ITEM* notes = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(dev_enumSecurityNote(device_, &notes, &count), kOk);
    // One note is left, "wifi", which proves the press confirmed the deletion of "old".
    EXPECT_EQ(count, 1u);
    FreeDLLMemory(notes);
}

}  // namespace
}  // namespace nqlcomm
