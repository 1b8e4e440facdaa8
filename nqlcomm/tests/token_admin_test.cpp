// Activation, user key, reset code and firmware upgrade through NQLComm's exports to virtual
// tokens in this process; the cloud service's and the maker's parts are played by the test.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "NQLComm.h"
#include "base/byte_writer.h"
#include "dll/user_key_source.h"
#include "testsupport/virtual_tokens.h"

namespace nqlcomm {
namespace {

namespace book = nqx::vtoken::book;
using book::TokenDataKind;

constexpr TOKEN_STATUS kOk = TOKEN_STATUS_OK;
constexpr TOKEN_STATUS kWait = TOKEN_STATUS_WAIT_KEY;
// The same message id is passed to dev_upgradeFirmware and used as the filter in TakeProgress; the
// two must match.
constexpr UINT kProgress = WM_USER + 11;

const nqx::proto::MakerSigningSeed kSeed = [] {
    nqx::proto::MakerSigningSeed s{};
    // The literal has exactly 32 characters, so it fills the seed without its terminator.
    std::memcpy(s.data(), "NQX emulator firmware signing 01", 32);
    return s;
}();

// Encodes a value as four little-endian bytes; for example, 1 becomes 01 00 00 00.
std::vector<uint8_t> U32(uint32_t v) {
    nqx::ByteWriter w;
    w.WriteU32Le(v);
    return w.Take();
}

class AdminTest : public ::testing::Test {
protected:
    // Adds one virtual token with the given model, opens the first device listed and records its
    // serial, which Issued seals into every piece of data it builds.
    void Attach(std::u16string model = u"Q9-7740") {
        book::BookOptions options;
        options.model = std::move(model);
        options.restartOffTime = std::chrono::milliseconds(1000);  // long enough to be missed
        token_ = &tokens_.Add(options);
        device_ = Open();
        ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
        char serial[64] = {};
        ASSERT_EQ(dev_getDeviceID(device_, serial, sizeof serial), kOk);
        serial_ = serial;
    }
    // Returns NQLCOMM_NO_DEVICE when enumeration fails or lists nothing; otherwise it opens the
    // first device listed.
    void* Open() {
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        if (EnumVXDevices(&list, &count) != 0 || count == 0) return NQLCOMM_NO_DEVICE;
        return OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr,
                            nullptr);
    }
    // Closes the device handle and the message window. tokens_ is destroyed after this, along with
    // the fixture.
    void TearDown() override {
        if (device_ != NQLCOMM_NO_DEVICE) CloseVXDevice(device_);
        if (reply_) ::DestroyWindow(reply_);
    }
    // Issued data in a caller's fixed-size buffer, zero-padded as the cloud call leaves it.
    std::vector<uint8_t> Issued(TokenDataKind kind, std::vector<uint8_t> body, size_t buffer) {
        // The data is sealed with the default issuer key for this token's serial; resize then pads
        // it with zeros up to the caller's buffer size.
        std::vector<uint8_t> data =
            book::SealTokenData(book::BookOptions{}.issuerKey, serial_, {kind, std::move(body)});
        data.resize(buffer);
        return data;
    }
    // Reads only the first status word; the other two outputs are null.
    uint32_t Status1() {
        uint32_t s1 = 0;
        EXPECT_EQ(dev_getDeviceStatus(device_, &s1, nullptr, nullptr), kOk);
        return s1;
    }
    // Polls up to 2000 times with a 2 ms sleep after each wait, so roughly 4 seconds plus the time
    // of the calls. If the command never finishes, it returns kWait.
    TOKEN_STATUS WaitForFinal() {
        TOKEN_STATUS status = kWait;
        for (int i = 0; i < 2000 && status == kWait; ++i) {
            status = dev_getResponse(device_, nullptr, 0, 0, 0);
            if (status == kWait) ::Sleep(2);
        }
        return status;
    }
    // The payload is 20000 bytes following the pattern i*13 mod 256, signed with kSeed; by default
    // the version is "1.05.001".
    std::vector<uint8_t> Image(uint8_t generation, const char* version = "1.05.001") {
        nqx::proto::FirmwareImage image{generation, version, std::vector<uint8_t>(20000)};
        for (size_t i = 0; i < image.payload.size(); ++i) image.payload[i] = uint8_t(i * 13);
        return nqx::proto::BuildFirmwareImage(kSeed, image);
    }
    HWND ReplyWindow() {
        // A message-only window is created on the test thread, so progress messages posted to it
        // from the upgrade thread land in this thread's queue, where TakeProgress finds them.
        reply_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        return reply_;
    }
    // Progress messages (total, done) that arrived so far.
    std::vector<std::pair<WPARAM, LPARAM>> TakeProgress() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        MSG msg;
        // Only messages for this window with the progress id are removed, in the order they
        // arrived.
        while (::PeekMessageW(&msg, reply_, kProgress, kProgress, PM_REMOVE))
            out.emplace_back(msg.wParam, msg.lParam);
        return out;
    }
    bool TokenWaitsForKey() {
        // Asks the virtual token directly whether a key press is pending, without going through
        // NQLComm.
        return token_->token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting;
    }
    // Checks every 5 ms for about ms milliseconds, then makes one final check so a condition that
    // turns true at the deadline still counts.
    bool WaitUntil(const std::function<bool()>& condition, int ms = 3000) {
        for (int i = 0; i < ms / 5; ++i) {
            if (condition()) return true;
            ::Sleep(5);
        }
        return condition();
    }

    nqx::vtoken::test::VirtualTokens tokens_;
    // token_ points into tokens_ and stays valid only while tokens_ lives.
    nqx::vtoken::test::AttachedToken* token_ = nullptr;
    void* device_ = NQLCOMM_NO_DEVICE;
    std::string serial_;
    HWND reply_ = nullptr;
};

TEST_F(AdminTest, ActivationAndUserKeyFromTheCallersBuffers) {
    Attach();
    // With the flags cleared the token is not activated, so the information call returns a status
    // other than OK until the activation data is written.
    token_->book->SetFlags({false, false, false});
    EXPECT_EQ(dev_getDeviceInformation(device_, nullptr), 0x66096405u);
    // The activation body is a single 32-bit value, padded with zeros to 1024 bytes.
    const auto activation = Issued(TokenDataKind::kActivation, U32(1700000000), 1024);
    EXPECT_EQ(dev_Activate(device_, activation.data(), uint32_t(activation.size())), kOk);
    EXPECT_EQ(dev_getDeviceInformation(device_, nullptr), kOk);

    const std::vector<uint8_t> key(32, 0xA5);
    const auto userKey = Issued(TokenDataKind::kUserKey, key, 512);
    EXPECT_EQ(dev_Activate(device_, userKey.data(), uint32_t(userKey.size())), kOk);
    // Bit 0x10 of the first status word becomes set once the user key has been written.
    EXPECT_NE(Status1() & 0x10u, 0u);
    EXPECT_EQ(token_->book->UserKey(), key);

    // Data made for another token, and arguments the call cannot take.
    const auto foreign = book::SealTokenData(book::BookOptions{}.issuerKey, "NQ0000000000000X",
                                             {TokenDataKind::kActivation, U32(1)});
    // Data sealed for another serial is refused as bad token data.
    EXPECT_EQ(dev_Activate(device_, foreign.data(), uint32_t(foreign.size())), TOKEN_STATUS_BAD_TOKEN_DATA);
    EXPECT_EQ(dev_Activate(device_, nullptr, 512), TOKEN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(dev_Activate(device_, userKey.data(), 0), TOKEN_STATUS_BAD_ARGUMENT);
    const std::vector<uint8_t> tooLong(1025);
    // 1024 bytes were accepted above and 1025 is refused, so 1024 is the largest length this call
    // takes.
    EXPECT_EQ(dev_Activate(device_, tooLong.data(), 1025), TOKEN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(dev_Activate(NQLCOMM_NO_DEVICE, userKey.data(), 512), TOKEN_STATUS_BAD_HANDLE);
}

// The cloud client registers how the user key is fetched; the test plays the cloud service.
TEST_F(AdminTest, DeviceWriteUserkeyWritesWhatTheCloudIssuedForThisToken) {
    Attach();
    EXPECT_EQ(DeviceWriteUserkey(device_), kCloudUnreachable);  // no cloud client yet
    const std::vector<uint8_t> key(48, 0x3C);
    std::string askedFor;
    std::string issueFor;
    uint32_t cloudAnswer = 0;
    // The source records which serial was asked for. A non-zero cloudAnswer is returned as the
    // failure; otherwise it issues the key for this token or, when issueFor is set, for that other
    // serial.
    SetUserKeySource([&](const std::string& serial, std::vector<uint8_t>* data) -> uint32_t {
        askedFor = serial;
        if (cloudAnswer != 0) return cloudAnswer;
        *data = Issued(TokenDataKind::kUserKey, key, 512);
        if (!issueFor.empty())
            *data =
                book::SealTokenData(book::BookOptions{}.issuerKey, issueFor, {TokenDataKind::kUserKey, key});
        return 0;
    });
    struct Unregister {
        ~Unregister() { SetUserKeySource(nullptr); }
    } unregister;  // the source refers to this test's locals
    struct Case {
        const char* what;
        uint32_t cloudAnswer;
        std::string issueFor;
        TOKEN_STATUS status;
    };
    const Case cases[] = {
        {"network down", kCloudUnreachable, "", kCloudUnreachable},
        {"key of another token", 0, "NQ0000000000000X", TOKEN_STATUS_BAD_TOKEN_DATA},
        {"issued for this token", 0, "", kOk},
    };
    // The cases run in order with the successful one last: the two failures must leave no key on
    // the token, and after the success the key remains.
    for (const Case& c : cases) {
        cloudAnswer = c.cloudAnswer;
        issueFor = c.issueFor;
        EXPECT_EQ(DeviceWriteUserkey(device_), c.status) << c.what;
        // Every case, including the failures, asks the cloud for this token's own serial.
        EXPECT_EQ(askedFor, serial_) << c.what;
        EXPECT_EQ(token_->book->UserKey().has_value(), c.status == kOk) << c.what;
    }
    EXPECT_EQ(token_->book->UserKey(), key);
    EXPECT_EQ(DeviceWriteUserkey(NQLCOMM_NO_DEVICE), TOKEN_STATUS_BAD_HANDLE);
}

TEST_F(AdminTest, FactoryResetWaitsForTheKeyAndIsPolled) {
    Attach();
    // Factory-reset data has an empty body; a note is added first so the reset can be seen to
    // erase it.
    const auto reset = Issued(TokenDataKind::kFactoryReset, {}, 1024);
    ASSERT_EQ(dev_addSecurityNote(device_, "wifi", "phrase", 0, 0), kOk);

    // The reset waits for the key. Cancelling on the token gives key-cancelled, and the same data
    // is accepted again afterwards, so a cancel does not use it up.
    ASSERT_EQ(dev_Activate(device_, reset.data(), 1024), kWait);
    token_->token->CancelOnToken();
    EXPECT_EQ(WaitForFinal(), TOKEN_STATUS_KEY_CANCELLED);
    ASSERT_EQ(dev_Activate(device_, reset.data(), 1024), kWait);
    token_->token->PressKey();
    EXPECT_EQ(WaitForFinal(), kOk);
    tagSECURITYBOOK_ITEM* notes = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(dev_enumSecurityNote(device_, &notes, &count), 0x64056803u);  // none left
    FreeDLLMemory(notes);
}

TEST_F(AdminTest, ResetCodeAndTheClockResetMadeForIt) {
    Attach();
    char code[16];
    // Filling with 'x' first means strlen can only return 8 if the export wrote a terminator after
    // the eighth character.
    std::memset(code, 'x', sizeof code);
    ASSERT_EQ(dev_GetResetCode(device_, code, sizeof code), kOk);
    ASSERT_EQ(std::strlen(code), 8u);
    EXPECT_EQ(std::string(code), token_->book->ResetCodeOnScreen());
    const std::wstring wide(code, code + 8);
    EXPECT_NE(isValidResetCode(wide.c_str()), 0);
    char small[8];
    // Eight bytes cannot hold eight characters plus a terminator.
    EXPECT_EQ(dev_GetResetCode(device_, small, sizeof small), TOKEN_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(dev_GetResetCode(device_, nullptr, 16), TOKEN_STATUS_BAD_ARGUMENT);

    // The clock-reset body is the eight code characters followed by a four-byte little-endian
    // time, 12 bytes in all, padded to 128.
    std::vector<uint8_t> body(code, code + 8);
    const auto clock = U32(1700000000);
    body.insert(body.end(), clock.begin(), clock.end());
    const auto reset = Issued(TokenDataKind::kClockReset, body, 128);
    EXPECT_EQ(dev_Activate(device_, reset.data(), 128), kOk);
    // The same data used a second time is refused as a wrong reset code.
    EXPECT_EQ(dev_Activate(device_, reset.data(), 128), TOKEN_STATUS_WRONG_RESET_CODE);  // used up
}

TEST_F(AdminTest, SecondGenerationUpgradeAsksForTheKeyThenRestartsWithTheNewFirmware) {
    Attach(u"Q9-7740");
    const HWND reply = ReplyWindow();
    ASSERT_NE(reply, nullptr);
    const std::vector<uint8_t> image = Image(2);
    std::atomic<TOKEN_STATUS> result{0};
    // The upgrade runs on its own thread because dev_upgradeFirmware blocks until the key is
    // pressed; result is atomic because that thread writes it.
    std::thread upgrade([&] {
        result = dev_upgradeFirmware(device_, image.data(), uint32_t(image.size()), reply, kProgress);
    });
    // The first report (total, 0) comes while the token waits: the client asks for the key.
    std::vector<std::pair<WPARAM, LPARAM>> progress;
    ASSERT_TRUE(WaitUntil([&] {
        for (auto& p : TakeProgress()) progress.push_back(p);
        return !progress.empty();
    }));
    // Exactly one report, (image size, 0), arrives before the key is pressed.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0], std::make_pair(WPARAM(image.size()), LPARAM(0)));
    EXPECT_TRUE(TokenWaitsForKey());
    token_->token->PressKey();
    upgrade.join();
    ASSERT_EQ(result.load(), kOk);
    for (auto& p : TakeProgress()) progress.push_back(p);
    ASSERT_GT(progress.size(), 2u);
    // Every later report carries the total image size and a strictly growing byte count, and the
    // last count equals the size.
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].first, image.size());
        EXPECT_GT(progress[i].second, progress[i - 1].second);
    }
    EXPECT_EQ(size_t(progress.back().second), image.size());

    // The token restarts: it leaves, then comes back; the old handle is gone.
    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    // Straight after the upgrade the token is gone from enumeration and the old handle fails;
    // WaitUntil then allows it up to 3 seconds to reappear.
    EXPECT_EQ(EnumVXDevices(&list, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(dev_getDeviceStatus(device_, nullptr, nullptr, nullptr), kOk);
    ASSERT_TRUE(WaitUntil([&] { return EnumVXDevices(&list, &count) == 0 && count == 1; }));
    // The stale handle is closed before a new one is opened on the restarted token.
    CloseVXDevice(device_);
    device_ = Open();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    tagDEVICEINFO info{};
    ASSERT_EQ(dev_getDeviceInformation(device_, &info), kOk);
    // The reported firmware version now comes from the installed image.
    EXPECT_STREQ(info.szFirmware, L"1.05.001");
}

TEST_F(AdminTest, FirstGenerationReportsOnlyOnceAuthorised) {
    Attach(u"NQ-7702");
    const HWND reply = ReplyWindow();
    const std::vector<uint8_t> image = Image(1);
    std::atomic<TOKEN_STATUS> result{0};
    std::thread upgrade([&] {
        result = dev_upgradeFirmware(device_, image.data(), uint32_t(image.size()), reply, kProgress);
    });
    // Once the token waits for the key, a further 100 ms without any message shows that no
    // progress is reported before authorisation.
    ASSERT_TRUE(WaitUntil([&] { return TokenWaitsForKey(); }));
    ::Sleep(100);
    EXPECT_TRUE(TakeProgress().empty());  // the authorisation note stays up
    token_->token->PressKey();
    upgrade.join();
    EXPECT_EQ(result.load(), kOk);
    const auto progress = TakeProgress();
    ASSERT_FALSE(progress.empty());
    // After the press, reports start at 0 and end at the full image size.
    EXPECT_EQ(progress.front().second, 0);
    EXPECT_EQ(size_t(progress.back().second), image.size());
}

TEST_F(AdminTest, RefusedOrCancelledUpgradesLeaveTheTokenAsItWas) {
    Attach(u"Q9-7740");
    const HWND reply = ReplyWindow();
    std::vector<uint8_t> unsigned_ = Image(2);
    // Flipping the lowest bit of the last byte breaks the signature while keeping the size.
    unsigned_.back() ^= 0x01;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        TOKEN_STATUS status;
    };
    const Case cases[] = {
        {"changed signature", unsigned_, TOKEN_STATUS_BAD_FIRMWARE},
        {"first-generation image", Image(1), TOKEN_STATUS_FIRMWARE_WRONG_MODEL},
    };
    for (const Case& c : cases) {
        std::atomic<bool> done{false};
        // The presser keeps pressing every 10 ms, so a refusal cannot come from an unanswered key
        // wait. It stops once done is set after the call returns.
        std::thread presser([&] {
            while (!done) {
                ::Sleep(10);
                token_->token->PressKey();
            }
        });
        EXPECT_EQ(dev_upgradeFirmware(device_, c.image.data(), uint32_t(c.image.size()), reply, kProgress),
                  c.status)
            << c.what;
        done = true;
        presser.join();
        // After a refused image the token has not restarted and the same handle still works.
        EXPECT_TRUE(token_->token->plugged()) << c.what;
        EXPECT_EQ(dev_getDeviceStatus(device_, nullptr, nullptr, nullptr), kOk) << c.what;
    }
    // Cancelled on the token.
    const std::vector<uint8_t> image = Image(2);
    std::atomic<TOKEN_STATUS> result{0};
    std::thread upgrade([&] {
        result = dev_upgradeFirmware(device_, image.data(), uint32_t(image.size()), reply, kProgress);
    });
    ASSERT_TRUE(WaitUntil([&] { return TokenWaitsForKey(); }));
    // A cancel on the token makes the blocked call return key-cancelled, and the token stays
    // plugged in.
    token_->token->CancelOnToken();
    upgrade.join();
    EXPECT_EQ(result.load(), TOKEN_STATUS_KEY_CANCELLED);
    EXPECT_TRUE(token_->token->plugged());
    // Sizes NQLComm refuses before the token sees anything.
    EXPECT_EQ(dev_upgradeFirmware(device_, image.data(), 10, reply, kProgress), TOKEN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(dev_upgradeFirmware(device_, nullptr, 1000, reply, kProgress), TOKEN_STATUS_BAD_ARGUMENT);
    tagDEVICEINFO info{};
    ASSERT_EQ(dev_getDeviceInformation(device_, &info), kOk);
    // The version is still 1.02.003, not the image's 1.05.001, so none of the refused or cancelled
    // upgrades changed the firmware.
    EXPECT_STREQ(info.szFirmware, L"1.02.003");
}

}  // namespace
}  // namespace nqlcomm
